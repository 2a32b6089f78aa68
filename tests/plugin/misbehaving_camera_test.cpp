// Cameras that misbehave: damaged pictures, cameras that are broken but still
// accept connections, camera names that take long to look up, and local files.
// Each runs through the real executable; the figures it measures go to the
// test output, so a run shows how far from the bounds the plugin is.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/rtsp_camera.h"
#include "fixtures/camera/video_files.h"
#include "video/ffmpeg_holders.h"
#include "video/file_pacer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

using nlohmann::json;
using camera::MjpegCameraServer;
using Clock = std::chrono::steady_clock;

namespace {

const char kOpenPrefix[] = "status:&#x25B6; Open ";
const char kDecodeError[] = "&#x26A0; Decode frame Error\n";
const char kConnectionLost[] = "&#x26A0; Connection lost. Try to reconnect ...\n";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Connection attempts: one "Open" line each.
std::vector<Clock::time_point> OpenTimes(const std::vector<HostMessage>& messages) {
  std::vector<Clock::time_point> times;
  const auto kept = keys::WithoutDetails(messages);
  const auto lines = keys::Summary(kept);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(kOpenPrefix, 0) == 0) times.push_back(kept[i].at);
  return times;
}

int CountCameraImages(const std::vector<HostMessage>& messages) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(), keys::IsCameraImage));
}

// A camera of 20 pictures/s, damaging some of them.
std::unique_ptr<MjpegCameraServer> DamagingCamera(MjpegCameraServer::Damage damage) {
  MjpegCameraServer::Options options;
  options.picturesPerSecond = 20;
  auto camera = std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(320, 240), options);
  camera->SetDamage(damage);
  return camera;
}

bool IsOpenLine(const HostMessage& m) { return m.text.find("&#x25B6; Open ") != std::string::npos; }

// A small MJPEG clip in a local file.
std::string MjpegClip(int rate, int pictures) {
  camera::VideoFileOptions options;
  options.kind = camera::VideoFileOptions::Kind::kMjpegAvi;
  options.width = 160;
  options.height = 120;
  options.rate = rate;
  options.pictures = pictures;
  return camera::MakeVideoFile(MediaFolder(), options);
}

// Removes the key while its worker waits (for an attempt or a picture): the
// stop cuts the wait short, so the event thread is back at once, and nothing
// the ending worker sends is written for the removed key.
void ExpectRemovalEndsTheWaitAtOnce(HostSimulator& host, const std::string& key) {
  const auto asked = Clock::now();
  host.WillDisappear(key);
  ASSERT_TRUE(host.Ping());
  EXPECT_LT(Clock::now() - asked, 3s);
  const std::size_t sent = host.MessagesFor(key).size();
  std::this_thread::sleep_for(500ms);
  const auto summary = keys::Summary(host.MessagesFor(key));
  EXPECT_EQ(host.MessagesFor(key).size(), sent) << Joined(summary);
}

}  // namespace

// ---- Damaged pictures and broken cameras ----

TEST_F(CameraKey, AnOccasionalDamagedPictureIsSkippedOnOneConnection) {
  const auto owner = DamagingCamera({/*oneIn=*/10, -1});
  MjpegCameraServer& camera = *owner;
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 1));
  const std::uint64_t sentAtStart = camera.PicturesSent();
  const std::uint64_t damagedAtStart = camera.DamagedPicturesSent();
  const int shownAtStart = CountCameraImages(Sent("key"));
  std::this_thread::sleep_for(12s);

  const auto messages = Sent("key");
  const auto good = (camera.PicturesSent() - sentAtStart) - (camera.DamagedPicturesSent() - damagedAtStart);
  const int shown = CountCameraImages(messages) - shownAtStart;
  const auto opens = OpenTimes(messages).size();
  std::printf("1 damaged in 10 over 12 s: %zu connection(s), %d of %llu good pictures shown\n", opens, shown,
              static_cast<unsigned long long>(good));
  EXPECT_EQ(opens, 1u) << Joined(Summary("key"));
  EXPECT_EQ(keys::IndexOf(Summary("key"), std::string("status:") + kDecodeError), -1);
  // Pictures on their way when the window closes may still be in flight.
  EXPECT_GE(shown + 5, static_cast<int>(good * 9 / 10));
  EXPECT_EQ(camera.ClientCount(), 1);
}

TEST_F(CameraKey, ABrokenCameraIsReportedAndRetriedAtAGrowingDistance) {
  const auto owner = DamagingCamera({0, /*allFrom=*/3});
  MjpegCameraServer& camera = *owner;
  const auto start = Clock::now();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForStatus("key", kDecodeError, 60s, 2));
  std::this_thread::sleep_for(12s - std::min<Clock::duration>(12s, Clock::now() - start));

  const auto messages = Sent("key");
  const auto opens = OpenTimes(messages);
  std::printf("all damaged after 3, first %.1f s: %zu connection(s), %zu host messages\n",
              Seconds(Clock::now() - start), opens.size(), messages.size());
  const auto summary = Summary("key");
  ASSERT_GE(opens.size(), 2u) << Joined(summary);
  // The camera is noticed, and never hammered: a second at least between two
  // attempts, and the distance grows while the pictures stay damaged.
  Clock::duration shortestGap = Clock::duration::max();
  for (std::size_t i = 1; i < opens.size(); ++i) shortestGap = std::min(shortestGap, opens[i] - opens[i - 1]);
  EXPECT_GE(shortestGap, 1s);  // each gap also holds the decoder's quiet seconds
  EXPECT_LE(messages.size(), opens.size() * 20) << Joined(summary);
  EXPECT_NE(host.Plugin().Stdout().find(ConsoleText(kDecodeError)), std::string::npos);
  // The reconnect wait line belongs to a lost connection, not to a broken picture.
  EXPECT_EQ(keys::IndexOf(summary, "status:&#x2753; Wait for a while then reconnect (100) ..."), -1);
  // Each damaged stretch shows the three good pictures of its connection, then the error.
  const int firstError = keys::IndexOf(summary, std::string("status:") + kDecodeError);
  EXPECT_EQ(std::count(summary.begin(), summary.begin() + firstError, "image:camera"), 3) << Joined(summary);

  // Removed during the wait before its next attempt.
  ASSERT_TRUE(WaitForStatus("key", kDecodeError, 60s, 3));
  ExpectRemovalEndsTheWaitAtOnce(host, "key");
}

TEST_F(CameraKey, TheWaitGrowsWhileDecodingFailsAndAWorkingStreamResetsIt) {
  // Damaged from the first picture: no connection shows anything.
  const auto owner = DamagingCamera({0, 0});
  MjpegCameraServer& camera = *owner;
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitFor("key", IsOpenLine, 60s, 3));

  // Mended for a while, then damaged again on the same connection.
  camera.SetDamage({});
  ASSERT_TRUE(WaitForCameraImages("key", 5));
  camera.SetDamage({0, 0});
  ASSERT_TRUE(WaitFor("key", IsOpenLine, 60s, 4));

  // From each decode error to the next attempt's open line.
  const auto messages = keys::WithoutDetails(Sent("key"));
  const auto summary = keys::Summary(messages);
  std::vector<Clock::duration> waits;
  for (std::size_t i = 0; i < summary.size(); ++i) {
    if (summary[i] != std::string("status:") + kDecodeError) continue;
    for (std::size_t j = i + 1; j < summary.size(); ++j)
      if (summary[j].rfind(kOpenPrefix, 0) == 0) {
        waits.push_back(messages[j].at - messages[i].at);
        break;
      }
  }
  ASSERT_EQ(waits.size(), 3u) << Joined(summary);
  std::printf("waits after decode errors: %.2f s, %.2f s, after a working stream %.2f s\n", Seconds(waits[0]),
              Seconds(waits[1]), Seconds(waits[2]));
  // Arrival times at the host blur each wait by a few milliseconds.
  constexpr auto kBlur = 100ms;
  EXPECT_GE(waits[0], 1s - kBlur);
  EXPECT_GE(waits[1], 2s - kBlur);
  EXPECT_GE(waits[2], 1s - kBlur);
  EXPECT_LT(waits[2], waits[1] - kBlur);
}

// ---- Local files ----

TEST_F(CameraKey, ALocalClipPlaysAtItsOwnSpeed) {
  const std::string clip = MjpegClip(/*rate=*/25, /*pictures=*/250);  // ten seconds

  Appear("key", clip);
  ASSERT_TRUE(WaitForCameraImages("key", 1));
  const auto first = Clock::now();
  ASSERT_TRUE(WaitForStatus("key", kConnectionLost, 120s));
  const double took = Seconds(Clock::now() - first);
  const int shown = CountCameraImages(Sent("key"));
  std::printf("10 s clip of 250 pictures: %.2f s on the key, %d pictures shown\n", took, shown);
  // Slower is possible on a busy machine; faster means the timestamps were ignored.
  EXPECT_GE(took, 9.0);
  EXPECT_EQ(shown, 250);
}

TEST_F(CameraKey, RemovingAKeyWhileItsClipWaitsForThePictureDueEndsAtOnce) {
  // A picture every second: the worker spends its time waiting for the next.
  Appear("key", MjpegClip(/*rate=*/1, /*pictures=*/30));
  ASSERT_TRUE(WaitForCameraImages("key", 2));
  ExpectRemovalEndsTheWaitAtOnce(host, "key");
}

TEST(FilePacer, PacesLocalFilesOnlyNeverACamera) {
  camera::VideoFileOptions options;
  options.pictures = 5;
  const std::string clip = camera::MakeVideoFile(MediaFolder(), options);
  MjpegCameraServer mjpeg(camera::MakeQuadrantJpeg(64, 48), {});
  camera::RtspCamera rtsp;
  const std::pair<std::string, bool> cases[] = {
      {clip, true},
      {"file:" + clip, true},
      {mjpeg.Url(), false},
      {rtsp.Url(), false},
  };
  for (const auto& [url, paced] : cases) {
    SCOPED_TRACE(url);
    AVFormatContext* raw = nullptr;
    AVDictionary* openOptions = nullptr;
    av_dict_set(&openOptions, "rtsp_transport", "tcp", 0);
    ASSERT_EQ(avformat_open_input(&raw, url.c_str(), nullptr, &openOptions), 0);
    ffmpeg::Dictionary unused(openOptions);
    ffmpeg::FormatInput input(raw);
    ASSERT_GE(input->nb_streams, 1u);
    EXPECT_EQ(FilePacer(input.get(), url, input->streams[0]->time_base).Paced(), paced);
  }
}

// ---- Slow name lookups ----

namespace {

constexpr auto kSlowLookup = 3s;
// FFmpeg looks a camera's name up more than once while it opens an HTTP
// stream (three times here): a stopped worker may stay inside lookups that long.
constexpr auto kLookupsOfOneOpen = 3 * kSlowLookup;


class SlowLookup : public CameraKey {
protected:
  SlowLookup() : CameraKey(WithSlowLookups(kSlowLookup)) {}

  std::string SlowUrl() const {
    return "http://slow-lookup.keycam.test:" + std::to_string(camera.Port()) + "/mjpg/video.mjpg";
  }

  // Starts the key and waits until its worker is inside the lookup.
  void StartLookingUp(const std::string& key) {
    Appear(key, SlowUrl());
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return keys::IsTitle(m, ".."); }));
    std::this_thread::sleep_for(300ms);
  }

  MjpegCameraServer camera{camera::MakeQuadrantJpeg(320, 240), {}};
};

}  // namespace

TEST_F(SlowLookup, TheShimMakesTheNameSlowAndThenFindsTheCamera) {
  const auto start = Clock::now();
  Appear("key", SlowUrl());
  ASSERT_TRUE(WaitForCameraImages("key", 1));
  EXPECT_GE(Clock::now() - start, kSlowLookup);
}

TEST_F(SlowLookup, TheDeckStaysResponsiveWhileAStoppedWorkerIsStillLookingUp) {
  struct Case {
    const char* what;
    std::function<void(const std::string& key)> retire;
  };
  const Case cases[] = {
      {"key removed", [&](const std::string& key) { host.WillDisappear(key); }},
      // Fifty restarts bring the ring round to the slot of the looking-up worker.
      {"ring slot reused",
       [&](const std::string& key) {
         for (int i = 0; i < 50; ++i) host.SendToPlugin(key, {{"ipcam_url", "http://127.0.0.1:9/refused"}, {"trigger", true}});
       }},
  };
  std::map<std::string, Clock::time_point> handled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = std::string("key-") + c.what;
    StartLookingUp(key);
    const auto asked = Clock::now();
    c.retire(key);
    ASSERT_TRUE(host.Ping(30s));
    handled[key] = Clock::now();
    std::printf("%s during a %.0f s lookup: event thread back after %.3f s\n", c.what, Seconds(kSlowLookup),
                Seconds(handled[key] - asked));
    // Waiting for the worker would take the rest of its lookups, several times
    // this; the bound leaves room for fifty restarts under a sanitizer.
    EXPECT_LT(handled[key] - asked, kSlowLookup);
  }

  // Once the lookups are over, the removed key has heard nothing more: its
  // worker ended without a record to send to.
  std::this_thread::sleep_for(kLookupsOfOneOpen + 1s);
  WaitUntilEventsHandled();
  const std::string removed = "key-key removed";
  for (const HostMessage& m : Sent(removed)) EXPECT_LE(m.at, handled[removed]) << m.text.substr(0, 120);
}
