// What a key shows: 72 x 72 JPEG pictures of the right crop window, in the
// right colours, from every kind of camera.

#include "camera_key.h"
#include "key_pictures.h"
#include "camera/mjpeg_camera_server.h"
#include "fixtures/camera/picture_checks.h"
#include "fixtures/camera/rtsp_camera.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/video_files.h"

#include <filesystem>

using nlohmann::json;
using camera::Chroma;
using camera::MjpegCameraServer;
using camera::Rgb;

using keys::kBlue;
using keys::kGreen;
using keys::kRed;
using keys::kYellow;
using keys::LastPicture;
using keys::Shows;

// All three camera kinds run in one fixture, and each one's camera images must decode as 72 by 72
// pictures with the codec reported as mjpeg, at least ten of them per key.
TEST_F(CameraKey, EveryCameraKindShowsSeventyTwoSquareJpegs) {
  MjpegCameraServer mjpeg(camera::MakeQuadrantJpeg(320, 240), {});
  camera::RtspCamera rtsp;
  camera::VideoFileOptions fileOptions;
  fileOptions.audio = true;
  fileOptions.pictures = 50;
  // The file is made in the fixture's media folder and handed to the plugin through PathForPlugin
  // rather than as the raw path.
  const std::string file = camera::MakeVideoFile(MediaFolder(), fileOptions);

  const std::pair<const char*, std::string> cameras[] = {
      {"mjpeg", mjpeg.Url()}, {"rtsp", rtsp.Url()}, {"file", PathForPlugin(file)}};
  // Every key is made to appear before any of them is waited on, so the three streams start side
  // by side instead of one after another.
  for (const auto& [name, url] : cameras) Appear(name, url);
  for (const auto& [name, url] : cameras) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WaitForCameraImages(name, 10)) << Joined(Summary(name));
    int checked = 0;
    for (const HostMessage& m : Sent(name)) {
      if (!keys::IsCameraImage(m)) continue;
      const auto picture = camera::DecodeImageDataUrl(m.json["payload"]["image"].get<std::string>());
      ASSERT_TRUE(picture.has_value());
      EXPECT_EQ(picture->codec, "mjpeg");
      EXPECT_EQ(picture->width, 72);
      EXPECT_EQ(picture->height, 72);
      ++checked;
    }
    EXPECT_GE(checked, 10);
    // zoom is missing here, which counts as zoom 1: the centred full-height square.
    EXPECT_TRUE(Shows(*LastPicture(Sent(name)), {kRed, kGreen, kBlue, kYellow}));
  }
}

// Three chroma layouts times four corners gives twelve keys at zoom 2, each expected to be filled
// with the single colour of its corner.
TEST_F(CameraKey, ZoomAndPositionPickTheQuadrantInEveryChromaLayout) {
  struct Corner {
    const char* x;
    const char* y;
    Rgb colour;
  };
  // The coordinates map to corners as the expected colours show: x -100 is left, x 100 right, y
  // -100 top, y 100 bottom.
  const Corner corners[] = {{"-100", "-100", kRed}, {"100", "-100", kGreen}, {"-100", "100", kBlue}, {"100", "100", kYellow}};
  // The servers live in this vector so they keep serving until the test ends; unique_ptr keeps
  // each server in place as the vector grows.
  std::vector<std::unique_ptr<MjpegCameraServer>> cameras;
  std::vector<std::pair<std::string, Rgb>> expected;
  for (Chroma chroma : {Chroma::k420, Chroma::k422, Chroma::k444}) {
    cameras.push_back(std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(320, 240, chroma),
                                                          MjpegCameraServer::Options{}));
    for (const Corner& corner : corners) {
      // The key name joins the chroma's integer value with the coordinates, so each of the twelve
      // is unique.
      const std::string key = std::to_string(static_cast<int>(chroma)) + " " + corner.x + "," + corner.y;
      Appear(key, cameras.back()->Url(), json{{"zoom", "2"}, {"x", corner.x}, {"y", corner.y}});
      expected.emplace_back(key, corner.colour);
    }
  }
  for (const auto& [key, colour] : expected) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(WaitForCameraImages(key, 3));
    EXPECT_TRUE(Shows(*LastPicture(Sent(key)), {colour, colour, colour, colour}));
  }
}

TEST_F(CameraKey, AnH264CameraShowsTheQuadrantsInTheirColoursOverEitherTransport) {
  // A camera that streams over UDP only answers the request for TCP with "461
  // Unsupported transport"; the key asks again over UDP and says so.
  const struct {
    const char* key;
    bool udpOnly;
    const char* lineEnd;
  } cases[] = {
      {"tcp", false, "25 fps"},
      {"udp only", true, "25 fps \u00B7 RTSP over UDP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    camera::RtspCamera::Options options;
    options.udpOnly = c.udpOnly;
    camera::RtspCamera rtsp(options);
    Appear(c.key, rtsp.Url(), json{{"zoom", "2"}, {"x", "100"}, {"y", "100"}});
    ASSERT_TRUE(WaitForCameraImages(c.key, 5)) << Joined(Summary(c.key)) << rtsp.Log();
    EXPECT_TRUE(Shows(*LastPicture(Sent(c.key)), {kYellow, kYellow, kYellow, kYellow}));
    const std::vector<std::string> details = keys::DetailLines(Sent(c.key));
    ASSERT_FALSE(details.empty());
    const std::string& line = details.back();
    // std::min guards a detail line shorter than the expected ending, where the whole line is
    // compared; for a 40-character line and "25 fps", substr starts at 34.
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), std::string(c.lineEnd).size())), c.lineEnd) << line;
    // The key is told to disappear while its camera is still alive, since rtsp is destroyed at the
    // end of this iteration and the next case starts a new one.
    host.WillDisappear(c.key);
  }
}

TEST_F(CameraKey, ACropChangeShowsOnTheNextPicturesWithoutReconnecting) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(320, 240), {});
  Appear("key", camera.Url(), json{{"zoom", "2"}, {"x", "-100"}, {"y", "-100"}});
  ASSERT_TRUE(WaitForCameraImages("key", 2));
  EXPECT_TRUE(Shows(*LastPicture(Sent("key")), {kRed, kRed, kRed, kRed}));

  // Only x and y are sent, and the zoom of 2 set at appearance is expected to carry on.
  host.SendToPlugin("key", json{{"x", "100"}, {"y", "100"}});
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) {
    const auto picture = keys::IsCameraImage(m) ? camera::DecodeImageDataUrl(m.json["payload"]["image"].get<std::string>())
                                                : std::nullopt;
    return picture && Shows(*picture, {kYellow, kYellow, kYellow, kYellow});
  }));
  const auto summary = Summary("key");
  // Exactly one open status for the camera URL in the whole summary shows the crop change needed
  // no new connection.
  EXPECT_EQ(std::count(summary.begin(), summary.end(), "status:&#x25B6; Open " + camera.Url()), 1);
}

// Settings the crop cannot honour must still give a picture: a bad zoom or a portrait picture
// falls back to all four quadrants, and an x or y far outside is pushed back to an edge.
TEST_F(CameraKey, WindowsTheFormulasCannotPlaceStillShowAPicture) {
  struct Case {
    const char* what;
    int width, height;
    json settings;
    keys::Quadrants expected;
  };
  const keys::Quadrants all = {kRed, kGreen, kBlue, kYellow};
  const Case cases[] = {
      {"zoom 0", 320, 240, {{"zoom", "0"}}, all},
      {"negative zoom", 320, 240, {{"zoom", "-3"}}, all},
      {"zoom not a number", 320, 240, {{"zoom", "wide"}}, all},
      {"portrait picture at zoom 1", 240, 320, {{"zoom", "1"}}, all},
      {"x far beyond the right edge", 320, 240, {{"zoom", "2"}, {"x", "500"}}, {kGreen, kGreen, kYellow, kYellow}},
      {"y far beyond the top edge", 320, 240, {{"zoom", "2"}, {"y", "-100000"}}, {kRed, kGreen, kRed, kGreen}},
  };
  std::vector<std::unique_ptr<MjpegCameraServer>> cameras;
  for (const Case& c : cases) {
    cameras.push_back(std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(c.width, c.height),
                                                          MjpegCameraServer::Options{}));
    Appear(c.what, cameras.back()->Url(), c.settings);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WaitForCameraImages(c.what, 3)) << Joined(Summary(c.what));
    EXPECT_TRUE(Shows(*LastPicture(Sent(c.what)), c.expected));
  }
}
