// How a key shows its camera beyond the crop: a still camera fetched again
// and again, a cap on the key's pictures a second, and the whole picture
// previewed on the key's open settings page.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "fixtures/camera/picture_checks.h"
#include "camera/test_pictures.h"
#include "key_pictures.h"

#include <algorithm>

using camera::MjpegCameraServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kOpenFailed[] = "&#x26A0; Couldn't open input stream.";
const keys::Quadrants kAllQuadrants = {camera::kQuadrantColours[0], camera::kQuadrantColours[1],
                                 camera::kQuadrantColours[2], camera::kQuadrantColours[3]};

MjpegCameraServer SnapshotCamera() {
  MjpegCameraServer::Options options;
  options.snapshot = true;
  return MjpegCameraServer(camera::MakeQuadrantJpeg(160, 120), options);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<HostMessage> Previews(const std::vector<HostMessage>& sent) {
  std::vector<HostMessage> out;
  std::copy_if(sent.begin(), sent.end(), std::back_inserter(out), keys::IsPreview);
  return out;
}

// The camera pictures a key got between two times, per second.
double PicturesPerSecond(const std::vector<HostMessage>& sent, Clock::time_point from, Clock::time_point to) {
  const auto count = std::count_if(sent.begin(), sent.end(), [&](const HostMessage& m) {
    return keys::IsCameraImage(m) && m.at >= from && m.at < to;
  });
  return static_cast<double>(count) / std::chrono::duration<double>(to - from).count();
}

std::optional<camera::Picture> PreviewPicture(const HostMessage& preview) {
  const std::string image = preview.json["payload"]["preview"]["image"];
  const std::string prefix = "data:image/jpeg;base64,";
  if (!StartsWith(image, prefix)) return std::nullopt;
  const auto bytes = camera::Base64Decode(std::string_view(image).substr(prefix.size()));
  if (!bytes) return std::nullopt;
  return camera::DecodeImage(*bytes);
}

}  // namespace

TEST_F(CameraKey, AStillCameraIsFetchedAgainWithACalmStatusAndComesBackAfterAFailedFetch) {
  MjpegCameraServer camera = SnapshotCamera();
  Appear("key", camera.Url(), json{{"refresh_seconds", "1"}});
  ASSERT_TRUE(WaitForCameraImages("key", 3)) << Joined(Summary("key"));
  ASSERT_TRUE(WaitForStatus("key", "Snapshot every 1 s")) << Joined(Summary("key"));

  const auto sent = Sent("key");
  const auto details = keys::DetailLines(sent);
  EXPECT_TRUE(std::any_of(details.begin(), details.end(),
                          [](const std::string& line) { return StartsWith(line, "Last picture "); }))
      << Joined(details);
  // A still camera is no lost one: no countdown, no reconnect lines, no
  // connecting titles after its first fetch.
  for (const std::string& line : keys::StatusLines(sent)) {
    EXPECT_EQ(line.find("reconnect"), std::string::npos) << line;
    EXPECT_EQ(line.find("Unable to read"), std::string::npos) << line;
  }
  const auto lines = keys::StatusLines(sent);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
              return StartsWith(line, "&#x25B6; Open ");
            }), 1)
      << Joined(lines);
  const auto titles = keys::Titles(sent);
  EXPECT_EQ(titles.empty() ? "" : titles.back(), "");
  const auto picture = keys::LastPicture(sent);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(keys::Shows(*picture, kAllQuadrants));

  // A fetch that fails is a lost camera: told in full, and watched for.
  camera.Stop();
  ASSERT_TRUE(WaitForStatus("key", kOpenFailed)) << Joined(Summary("key"));
  host.TakeMessages();
  ASSERT_TRUE(camera.Start());
  ASSERT_TRUE(WaitForStatus("key", "Snapshot every 1 s")) << Joined(Summary("key"));
  ASSERT_TRUE(WaitForCameraImages("key", 2)) << Joined(Summary("key"));
}

TEST_F(CameraKey, ACappedKeyShowsAboutItsPicturesPerSecondWhileAnotherKeyShowsMore) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(160, 120), MjpegCameraServer::Options::Rate(25));
  struct Case {
    const char* key;
    const char* cap;
    double lowest;
    double highest;
  };
  // Bounds are loose: a loaded machine delays pictures, never adds any.
  const Case cases[] = {{"five", "5", 3.0, 6.0}, {"one", "1", 0.5, 1.6}, {"all", "", 0, 1000}};
  for (const Case& c : cases) Appear(c.key, camera.Url(), json{{"pictures_per_second", c.cap}});
  for (const Case& c : cases) ASSERT_TRUE(WaitForCameraImages(c.key)) << c.key << Joined(Summary(c.key));

  const auto from = Clock::now();
  std::this_thread::sleep_for(5s);
  const auto to = Clock::now();
  double five = 0;
  double all = 0;
  for (const Case& c : cases) {
    const double rate = PicturesPerSecond(Sent(c.key), from, to);
    EXPECT_GE(rate, c.lowest) << c.key;
    EXPECT_LE(rate, c.highest) << c.key;
    if (std::string(c.key) == "five") five = rate;
    if (std::string(c.key) == "all") all = rate;
  }
  EXPECT_GT(all, five) << "the uncapped key shows every picture it can";

  // The cap follows the settings without a reconnect.
  host.SendToPlugin("one", json{{"pictures_per_second", ""}});
  const auto uncappedFrom = Clock::now();
  std::this_thread::sleep_for(3s);
  EXPECT_GT(PicturesPerSecond(Sent("one"), uncappedFrom, Clock::now()), 1.6);
}

TEST_F(CameraKey, AnOpenSettingsPageGetsAPreviewWithTheKeysWindowsAndNoneOnceClosed) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(320, 240), MjpegCameraServer::Options::Rate(25));
  Appear("key", camera.Url(), json{{"zoom", "2"}, {"x", "-100"}, {"y", "50"}});
  Appear("neighbour", camera.Url(), json{{"zoom", "3"}, {"x", "100"}, {"y", "0"}});
  Appear("elsewhere", "http://127.0.0.1:9/other", json{{"zoom", "4"}});
  ASSERT_TRUE(WaitForCameraImages("key", 5));
  EXPECT_TRUE(Previews(Sent("key")).empty()) << "no page, no preview";

  host.PropertyInspectorDidAppear("key");
  ASSERT_TRUE(WaitFor("key", keys::IsPreview, 60s, 3)) << Joined(Summary("key"));
  const auto previews = Previews(Sent("key"));
  const json& preview = previews.back().json["payload"]["preview"];
  EXPECT_EQ(preview["width"], 320);
  EXPECT_EQ(preview["height"], 240);
  EXPECT_EQ(preview["zoom"], 2);
  EXPECT_EQ(preview["x"], -100);
  EXPECT_EQ(preview["y"], 50);
  // Each window names its key's place, so the page can label it.
  EXPECT_EQ(preview["others"], json::array({json{{"zoom", 3}, {"x", 100}, {"y", 0}, {"column", 0}, {"row", 0}}}));
  const auto picture = PreviewPicture(previews.back());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 240);
  EXPECT_TRUE(keys::Shows(*picture, kAllQuadrants));
  // About two a second, however fast the camera.
  const auto span = std::chrono::duration<double>(previews.back().at - previews.front().at).count();
  EXPECT_GE(span, 0.4 * static_cast<double>(previews.size() - 1)) << previews.size() << " previews in " << span << " s";

  // A moved window shows in the next preview.
  host.SendToPlugin("key", json{{"x", "100"}});
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) {
    return keys::IsPreview(m) && m.json["payload"]["preview"]["x"] == 100;
  }));

  host.PropertyInspectorDidDisappear("key");
  WaitUntilEventsHandled();
  // One preview may have been on its way as the page closed.
  std::this_thread::sleep_for(1s);
  const auto closedAt = Clock::now();
  std::this_thread::sleep_for(2s);
  const auto after = Previews(Sent("key"));
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [&](const HostMessage& m) { return m.at >= closedAt; }));
  EXPECT_TRUE(Previews(Sent("neighbour")).empty());
}
