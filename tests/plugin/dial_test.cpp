// A camera on a Stream Deck +'s dial: its picture on the dial's 200 x 100
// part of the touch strip through setFeedback, the window moved by the dial's
// turns, pushes and taps and stored with setSettings, dials spanning the strip
// together, and one camera connection for a key and a dial.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "key_pictures.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>

using camera::MjpegCameraServer;
using nlohmann::json;

namespace {

constexpr int kDialWidth = 200;
constexpr int kDialHeight = 100;
constexpr char kJpegUrlPrefix[] = "data:image/jpeg;base64,";

// A dial's camera picture: setFeedback with a JPEG on the layout's whole canvas.
bool IsDialPicture(const HostMessage& m) {
  if (m.Event() != "setFeedback") return false;
  const json canvas = m.json["payload"].value("full-canvas", json());
  return canvas.is_string() && canvas.get<std::string>().rfind(kJpegUrlPrefix, 0) == 0;
}

std::optional<camera::Picture> DialPicture(const HostMessage& m) {
  if (!IsDialPicture(m)) return std::nullopt;
  const std::string text = m.json["payload"]["full-canvas"].get<std::string>();
  const auto bytes = camera::Base64Decode(std::string_view(text).substr(sizeof kJpegUrlPrefix - 1));
  return bytes ? camera::DecodeImage(*bytes) : std::nullopt;
}

// A part of the camera picture, in its pixels.
struct Window {
  double x, y, width, height;
};

// Whether picture shows window of a width x height four-colour picture:
// every sample point away from the quadrants' borders has the colour of the
// quadrant it comes from. The borders' place in the picture tells the
// window's place, size and proportions.
testing::AssertionResult ShowsWindow(const camera::Picture& picture, int width, int height, const Window& window) {
  // JPEG and scaling blur the borders by a few pixels.
  constexpr int kMargin = 6;
  for (const int py : {12, 30, 70, 88}) {
    if (py >= picture.height) continue;
    for (int px = 1; px + 1 < picture.width; ++px) {
      const double sx = window.x + (px + 0.5) * window.width / picture.width;
      const double sy = window.y + (py + 0.5) * window.height / picture.height;
      const double borderColumn = (width / 2.0 - window.x) * picture.width / window.width;
      const double borderRow = (height / 2.0 - window.y) * picture.height / window.height;
      if (std::abs(px - borderColumn) < kMargin || std::abs(py - borderRow) < kMargin) continue;
      const int quadrant = (sx < width / 2.0 ? 0 : 1) + (sy < height / 2.0 ? 0 : 2);
      const camera::Rgb seen = camera::AverageColour(picture, px - 1, py - 1, 3, 3);
      if (camera::ColourDistance(seen, camera::kQuadrantColours[quadrant]) > keys::kColourTolerance)
        return testing::AssertionFailure() << "at (" << px << ", " << py << ") " << seen << ", expected "
                                           << camera::kQuadrantColours[quadrant];
    }
  }
  return testing::AssertionSuccess();
}

std::optional<json> LastSettings(const std::vector<HostMessage>& messages) {
  for (auto m = messages.rbegin(); m != messages.rend(); ++m)
    if (m->Event() == "setSettings") return m->json["payload"];
  return std::nullopt;
}

int CountLaunchReports(const std::vector<HostMessage>& messages) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const HostMessage& m) {
    const json payload = m.json.value("payload", json());
    return m.Event() == "sendToPropertyInspector" && payload.is_object() && payload.contains("launch");
  }));
}

}  // namespace

class Dial : public CameraKey {
protected:
  // The four-colour camera, wider than the dial's 2 : 1 so that a window moves sideways.
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 240;

  Dial() : camera(camera::MakeQuadrantJpeg(kWidth, kHeight), MjpegCameraServer::Options::Rate(10)) {}

  // Waits for a new dial picture of 200 x 100 that shows window: one more
  // than have shown it so far.
  testing::AssertionResult ShowsSoon(const std::string& context, const Window& window, int width = kWidth,
                                     int height = kHeight) {
    std::string last = "no dial picture";
    const auto shows = [&](const HostMessage& m) {
      const auto picture = DialPicture(m);
      if (!picture) return false;
      if (picture->width != kDialWidth || picture->height != kDialHeight) {
        last = "a picture of " + std::to_string(picture->width) + " x " + std::to_string(picture->height);
        return false;
      }
      const auto result = ShowsWindow(*picture, width, height, window);
      if (!result) last = result.message();
      return bool(result);
    };
    const auto sent = Sent(context);
    const int before = static_cast<int>(std::count_if(sent.begin(), sent.end(), shows));
    const bool shown = WaitFor(context, shows, 60s, before + 1);
    if (shown) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the last dial picture: " << last;
  }

  MjpegCameraServer camera;
};

TEST_F(Dial, ShowsItsCameraOnItsPartOfTheStripInTwoToOneWithItsTitleAndNoKeyPictures) {
  // Moved halfway to the left: a square window would put the colours' border elsewhere.
  host.WillAppearOnDial("dial", {{"ipcam_url", camera.Url()}, {"zoom", "1"}, {"x", "-50"}, {"y", "0"}});
  EXPECT_TRUE(ShowsSoon("dial", {40, 0, 480, 240})) << Joined(Summary("dial"));
  const auto sent = Sent("dial");
  EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [](const HostMessage& m) {
    return m.Event() == "setImage" || m.Event() == "setTitle";
  })) << "a dial draws only through its layout";
  // The idle picture in its wide form came first; the title goes to the layout's "title".
  const auto idle = std::find_if(sent.begin(), sent.end(), [](const HostMessage& m) {
    return m.Event() == "setFeedback" && m.json["payload"].contains("full-canvas") && !IsDialPicture(m);
  });
  ASSERT_NE(idle, sent.end());
  const auto picture = camera::DecodeImageDataUrl(idle->json["payload"]["full-canvas"].get<std::string>());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, kDialWidth);
  EXPECT_EQ(picture->height, kDialHeight);
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const HostMessage& m) {
    return m.Event() == "setFeedback" && m.json["payload"].contains("title");
  }));
}

TEST_F(Dial, TurnsZoomAndMoveThePushGoesBackAndEachChangeIsStored) {
  const json start = {{"ipcam_url", camera.Url()}, {"zoom", "1"}, {"x", "-50"}, {"y", "0"}, {"span", "0"}};
  host.WillAppearOnDial("dial", start);
  ASSERT_TRUE(ShowsSoon("dial", {40, 0, 480, 240}));
  struct Step {
    const char* what;
    std::function<void(HostSimulator&)> act;
    const char* zoom;
    const char* x;
    Window window;
  };
  const Step steps[] = {
      {"5 detents in", [](HostSimulator& h) { h.DialRotate("dial", 5); }, "1.5", "-50", {80, 40, 320, 160}},
      {"3 detents pressed move right", [](HostSimulator& h) { h.DialRotate("dial", 3, true); }, "1.5", "-20",
       {128, 40, 320, 160}},
      {"5 detents more in", [](HostSimulator& h) { h.DialRotate("dial", 5); }, "2", "-20", {160, 60, 240, 120}},
      {"5 detents out", [](HostSimulator& h) { h.DialRotate("dial", -5); }, "1.5", "-20", {128, 40, 320, 160}},
      {"far in stops at 10", [](HostSimulator& h) { h.DialRotate("dial", 100); }, "10", "-20", {236, 108, 48, 24}},
      {"far out stops at 1", [](HostSimulator& h) { h.DialRotate("dial", -100); }, "1", "-20", {64, 0, 480, 240}},
      {"pressed far left stops at the edge", [](HostSimulator& h) { h.DialRotate("dial", -10, true); }, "1", "-100",
       {0, 0, 480, 240}},
      {"a push goes back to zoom 1, centred",
       [](HostSimulator& h) {
         h.DialDown("dial");
         h.DialUp("dial");
       },
       "1", "0", {80, 0, 480, 240}},
      {"held in and turned, let go: no push",
       [](HostSimulator& h) {
         h.DialDown("dial");
         h.DialRotate("dial", 3, true);
         h.DialUp("dial");
       },
       "1", "30", {104, 0, 480, 240}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto sent = Sent("dial");
    const int storedBefore = static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const HostMessage& m) {
      const auto settings = LastSettings({m});
      return settings && settings->value("zoom", "") == step.zoom && settings->value("x", "") == step.x;
    }));
    step.act(host);
    EXPECT_TRUE(ShowsSoon("dial", step.window));
    // The change is stored whole: the other settings as they were.
    const auto stored = [&](const HostMessage& m) {
      const auto settings = LastSettings({m});
      return settings && settings->value("zoom", "") == step.zoom && settings->value("x", "") == step.x;
    };
    ASSERT_TRUE(WaitFor("dial", stored, 60s, storedBefore + 1)) << LastSettings(Sent("dial")).value_or(json()).dump();
    json expected = start;
    expected["zoom"] = step.zoom;
    expected["x"] = step.x;
    EXPECT_EQ(*LastSettings(Sent("dial")), expected);
  }
}

TEST_F(Dial, ATapLaunchesTheFileAndALongTouchDoesNot) {
  // A file that is not there: each launch is reported all the same, and nothing runs.
  const std::string missing = ScratchFolder("keycam dial taps ") + "/missing";
  host.WillAppearOnDial("dial", {{"ipcam_url", camera.Url()}, {"exec_file_text", missing}, {"exec_para_text", ""}});
  ASSERT_TRUE(WaitFor("dial", IsDialPicture));
  const json settings = LastSettings(Sent("dial")).value_or(json());
  host.TouchTap("dial", /*hold=*/true);
  host.TouchTap("dial");
  ASSERT_TRUE(WaitFor("dial", [](const HostMessage& m) { return CountLaunchReports({m}) == 1; }));
  WaitUntilEventsHandled();
  EXPECT_EQ(CountLaunchReports(Sent("dial")), 1) << "the long touch launched too";
  // Neither touch changes the window.
  EXPECT_EQ(LastSettings(Sent("dial")).value_or(json()), settings);
}

TEST_F(Dial, FourSpanningDialsShowOneWindowAcrossTheStripApartFromTheKeys) {
  MjpegCameraServer wide(camera::MakeQuadrantJpeg(1280, 720), MjpegCameraServer::Options::Rate(10));
  const json spanning = {{"ipcam_url", wide.Url()}, {"span", "1"}, {"zoom", "4"}, {"x", "100"}};
  // A spanning key of the same camera below: keys make a block of their own.
  host.WillAppear("key", spanning, HostSimulator::kDevice, {0, 1});
  for (int column = 0; column < 4; ++column)
    host.WillAppearOnDial("dial" + std::to_string(column), spanning, HostSimulator::kDevice, {column, 0});
  // The strip's 8 : 1 over the full width, centred: each dial a quarter of it.
  for (int column = 0; column < 4; ++column) {
    SCOPED_TRACE(column);
    EXPECT_TRUE(ShowsSoon("dial" + std::to_string(column), {320.0 * column, 280, 320, 160}, 1280, 720))
        << Joined(Summary("dial" + std::to_string(column)));
  }
  // The key alone in its block: the centred square.
  EXPECT_TRUE(WaitFor("key", [](const HostMessage& m) {
    const auto picture = keys::LastPicture({m});
    return picture && keys::Shows(*picture, {keys::kRed, keys::kGreen, keys::kBlue, keys::kYellow});
  }));
}

TEST_F(Dial, AKeyAndADialOnOneCameraShareItsConnection) {
  host.WillAppear("key", {{"ipcam_url", camera.Url()}});
  host.WillAppearOnDial("dial", {{"ipcam_url", camera.Url()}});
  ASSERT_TRUE(WaitForCameraImages("key"));
  ASSERT_TRUE(WaitFor("dial", IsDialPicture));
  // Both go on streaming, from the one connection.
  ASSERT_TRUE(WaitForCameraImages("key", 5));
  ASSERT_TRUE(WaitFor("dial", IsDialPicture, 60s, 5));
  EXPECT_EQ(camera.ConnectionsServed(), 1u);
  EXPECT_EQ(camera.ClientCount(), 1);
}
