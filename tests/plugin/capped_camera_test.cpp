// Keys capped at a few pictures a second: the camera decodes only what they
// will show, and they still show their rate, their crop, every picture again
// once a key without a cap joins, and their camera's recovery.

#include "camera_key.h"
#include "key_pictures.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/rtsp_camera.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using camera::MjpegCameraServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCameraRate = 25;
// How long the RTSP camera takes from a change of its scene to the pictures
// that show it (its compositor waits a second for late sources).
constexpr auto kCameraDelay = 1s;

// A quadrant camera of each kind, at 25 pictures/s; H.264 with a key frame a second.
struct Camera {
  const char* what;
  std::unique_ptr<MjpegCameraServer> mjpeg;
  std::unique_ptr<camera::RtspCamera> rtsp;
  std::string Url() const { return mjpeg ? mjpeg->Url() : rtsp->Url(); }
};

Camera MakeCamera(bool h264) {
  Camera camera;
  if (h264) {
    camera.what = "H.264 over RTSP";
    camera::RtspCamera::Options options;
    options.rate = kCameraRate;
    options.keyInterval = kCameraRate;
    options.sharedMedia = true;
    camera.rtsp = std::make_unique<camera::RtspCamera>(options);
  } else {
    camera.what = "MJPEG over HTTP";
    camera.mjpeg = std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(320, 240),
                                                       MjpegCameraServer::Options::Rate(kCameraRate));
  }
  return camera;
}

}  // namespace

class CappedCamera : public CameraKey {
protected:
  // The key's camera pictures a second over window, from now on.
  double PicturesPerSecond(const std::string& context, std::chrono::seconds window) {
    const std::size_t before = keys::Images(Sent(context)).size();
    std::this_thread::sleep_for(window);
    return static_cast<double>(keys::Images(Sent(context)).size() - before) / static_cast<double>(window.count());
  }
};

TEST_F(CappedCamera, ACappedKeyShowsItsRateAndItsCrop) {
  struct Case {
    bool h264;
    int cap;
  };
  // MJPEG decodes only the pictures a key is due for; H.264 at 1 a second is
  // decoded from its key frames alone, at 5 without the pictures nothing refers to.
  const Case cases[] = {{false, 2}, {true, 1}, {true, 5}};
  for (const Case& c : cases) {
    const Camera camera = MakeCamera(c.h264);
    SCOPED_TRACE(std::string(camera.what) + ", capped at " + std::to_string(c.cap));
    const std::string key = std::string("key ") + camera.what + " " + std::to_string(c.cap);
    // The top-right quadrant.
    Appear(key, camera.Url(), json{{"pictures_per_second", std::to_string(c.cap)}, {"zoom", "2"}, {"x", "100"},
                                  {"y", "-100"}});
    ASSERT_TRUE(WaitForCameraImages(key, 2));
    const double rate = PicturesPerSecond(key, 5s);
    EXPECT_GE(rate, 0.8 * c.cap);
    EXPECT_LE(rate, 1.2 * c.cap);
    EXPECT_TRUE(keys::ShowsOnly(keys::LastPicture(Sent(key)), keys::kGreen));
    host.WillDisappear(key);
  }
}

TEST_F(CappedCamera, AKeyWithoutACapThatJoinsGetsEveryPictureAgain) {
  for (const bool h264 : {false, true}) {
    const Camera camera = MakeCamera(h264);
    SCOPED_TRACE(camera.what);
    const std::string capped = std::string("capped ") + camera.what;
    const std::string every = std::string("every picture ") + camera.what;
    Appear(capped, camera.Url(), json{{"pictures_per_second", "1"}});
    ASSERT_TRUE(WaitForCameraImages(capped, 2));

    Appear(every, camera.Url());
    ASSERT_TRUE(WaitForCameraImages(every, 1));
    // Within a second (a key frame, for H.264), every picture is decoded again.
    std::this_thread::sleep_for(1s);
    EXPECT_GE(PicturesPerSecond(every, 3s), 0.8 * kCameraRate);
    // The capped key keeps its own rate meanwhile.
    EXPECT_LE(PicturesPerSecond(capped, 3s), 1.5);
    host.WillDisappear(capped);
    host.WillDisappear(every);
  }
}

namespace {

// H.264 cameras that decode skipping was not first built for, at 25 pictures/s.
struct Kind {
  const char* what;
  camera::RtspCamera::Options options;
  // A change of scene in a key frame made at once shows about as soon as it does without a cap.
  bool showsAChangeAtOnce;
};

std::vector<Kind> CamerasOfOtherKinds() {
  camera::RtspCamera::Options base;
  base.rate = kCameraRate;
  base.sharedMedia = true;
  // The picture is refreshed by a column of intra blocks that crosses it every
  // second; the parser marks its recovery points key, but they are P pictures.
  camera::RtspCamera::Options intraRefresh = base;
  intraRefresh.intraRefresh = true;
  intraRefresh.keyInterval = kCameraRate;
  // A key frame a second, then a GOP stretched to ten seconds, as a camera
  // with a dynamic GOP does while its scene is quiet, and back.
  camera::RtspCamera::Options changingGop = base;
  changingGop.keySeconds = {1, 1, 1, 1, 1, 1, 10};
  // B-frames, which the decoder reorders, and a key frame a second.
  camera::RtspCamera::Options bFrames = base;
  bFrames.bFrames = 2;
  bFrames.keyInterval = kCameraRate;
  return {{"intra refresh", intraRefresh, true},
          {"a GOP of 1 s, then 10 s, and back", changingGop, false},
          {"B-frames", bFrames, true}};
}

std::vector<Clock::time_point> CameraPictureTimes(const std::vector<HostMessage>& sent, Clock::time_point from) {
  std::vector<Clock::time_point> times;
  for (const HostMessage& m : sent)
    if (keys::IsCameraImage(m) && m.at >= from) times.push_back(m.at);
  return times;
}

}  // namespace

TEST_F(CappedCamera, ACappedKeyKeepsShowingFreshPicturesOnCamerasOfEveryKind) {
  for (const Kind& kind : CamerasOfOtherKinds()) {
    SCOPED_TRACE(kind.what);
    camera::RtspCamera camera(kind.options);
    const std::string key = std::string("capped, ") + kind.what;
    // The top-right quadrant.
    Appear(key, camera.Url(), json{{"pictures_per_second", "1"}, {"zoom", "2"}, {"x", "100"}, {"y", "-100"}});
    ASSERT_TRUE(WaitForCameraImages(key, 1));

    // Long enough for the decoding to settle, and for a stretched GOP and its return.
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_for(20s);
    const std::vector<Clock::time_point> times = CameraPictureTimes(Sent(key), from);
    ASSERT_GE(times.size(), 14u) << Joined(Summary(key));
    Clock::duration longest{};
    for (std::size_t i = 1; i < times.size(); ++i) longest = std::max(longest, times[i] - times[i - 1]);
    EXPECT_LT(longest, 3s) << "the key froze for "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() << " ms";
    const auto summary = Summary(key);
    EXPECT_EQ(keys::IndexOf(summary, "status:&#x26A0; Decode frame Error\n"), -1) << Joined(summary);
    EXPECT_EQ(std::count(summary.begin(), summary.end(), "status:&#x25B6; Open " + camera.Url()), 1)
        << Joined(summary);

    // A change in the scene shows within the camera's own delay and the key's
    // turn: neither a smear of recovery points nor a picture two GOPs late
    // (the B-frames' reordering holds two pictures back; with key frames
    // alone, two key frames).
    if (!kind.showsAChangeAtOnce) {
      host.WillDisappear(key);
      continue;
    }
    const std::size_t before = Sent(key).size();
    ASSERT_TRUE(camera.TurnColours());
    const Clock::time_point turned = Clock::now();
    ASSERT_TRUE(WaitFor(key, [&](const HostMessage& m) {
      return keys::IsCameraImage(m) && keys::ShowsOnly(keys::LastPicture({m}), keys::kBlue);
    }, 30s));
    Clock::time_point shown{};
    const auto sent = Sent(key);
    for (std::size_t i = before; i < sent.size() && shown == Clock::time_point{}; ++i)
      if (keys::IsCameraImage(sent[i]) && keys::ShowsOnly(keys::LastPicture({sent[i]}), keys::kBlue)) shown = sent[i].at;
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(shown - turned);
    std::printf("%s, capped at 1: the turned scene showed after %lld ms\n", kind.what,
                static_cast<long long>(late.count()));
    EXPECT_LT(late, kCameraDelay + 1s + 600ms);
    host.WillDisappear(key);
  }
}

TEST_F(CappedCamera, AKeyWithoutACapGetsEveryPictureOnCamerasOfEveryKind) {
  for (const Kind& kind : CamerasOfOtherKinds()) {
    SCOPED_TRACE(kind.what);
    camera::RtspCamera camera(kind.options);
    const std::string key = std::string("every picture, ") + kind.what;
    Appear(key, camera.Url());
    ASSERT_TRUE(WaitForCameraImages(key, 2));
    EXPECT_GE(PicturesPerSecond(key, 5s), 0.8 * kCameraRate);
    host.WillDisappear(key);
  }
}
