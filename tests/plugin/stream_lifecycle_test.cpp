// A key's stream from first open to reconnection: statuses, titles, pictures.

#include "camera_key.h"
#include "fixtures/host/child_process.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"

#include <cstdlib>
#include <filesystem>

using nlohmann::json;
using camera::MjpegCameraServer;

namespace {

const char kRefusedUrl[] = "http://127.0.0.1:9/refused";

std::string Open(const std::string& url) { return "status:&#x25B6; Open " + url; }

std::string WaitLine(int budget) {
  return "status:&#x2753; Wait for a while then reconnect (" + std::to_string(budget) + ") ...";
}

const std::vector<std::string> kConnected = {
    "title:..",
    "status:&#x25B6; Connected! Fetching data, please wait ",
    "title:?",
    "status:&#x25B6; Finding video...",
    "status:Found video",
    "status:&#x25B6; Codec is opened.",
    "status:&#x25B6; Streaming... ",
    "title:",
    "status:&#x25B6; Streaming . ",
    "image:camera",
};

MjpegCameraServer QuadrantCamera(double picturesPerSecond = 25) {
  MjpegCameraServer::Options options;
  options.picturesPerSecond = picturesPerSecond;
  return MjpegCameraServer(camera::MakeQuadrantJpeg(320, 240), options);
}

// A media file made with FFmpeg's command line in a temporary folder.
std::string MakeMedia(const std::string& name, const std::vector<std::string>& ffmpegArguments) {
  const auto folder = std::filesystem::temp_directory_path() / ("keycam-media-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / name).string();
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
  args.insert(args.end(), ffmpegArguments.begin(), ffmpegArguments.end());
  args.push_back(path);
  ChildProcess ffmpeg(args);
  const auto status = ffmpeg.WaitForExit(60s);
  EXPECT_EQ(status, 0) << ffmpeg.Stderr();
  return path;
}

}  // namespace

TEST_F(CameraKey, ASuccessfulConnectionReportsEveryStepInOrder) {
  auto camera = QuadrantCamera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 5));

  std::vector<std::string> expected = {"image:idle", "title:?", Open(camera.Url())};
  expected.insert(expected.end(), kConnected.begin(), kConnected.end());
  const auto summary = Summary("key");
  ASSERT_GE(summary.size(), expected.size()) << Joined(summary);
  EXPECT_EQ(std::vector<std::string>(summary.begin(), summary.begin() + expected.size()), expected)
      << Joined(summary);

  // After that only pictures, behind the 22-character prefix, and the animation.
  for (std::size_t i = expected.size(); i < summary.size(); ++i)
    EXPECT_TRUE(summary[i] == "image:camera" || summary[i].rfind("status:&#x25B6; Streaming ", 0) == 0) << summary[i];
  for (const std::string& image : keys::Images(Sent("key")))
    EXPECT_EQ(image.rfind("data:image/png;base64,", 0), 0u);

  // The console describes the stream between the two separator lines, under the camera's own address.
  const std::string top = ConsoleText("---------------- File Information ---------------\n");
  const std::string bottom = ConsoleText("-------------------------------------------------\n");
  ASSERT_TRUE(host.Plugin().WaitForStdout(bottom, 30s)) << host.Plugin().Stdout();
  const std::string out = host.Plugin().Stdout();
  EXPECT_LT(out.find(top), out.find(bottom));
  EXPECT_NE(host.Plugin().Stderr().find("from '" + camera.Url() + "'"), std::string::npos)
      << host.Plugin().Stderr();
}

TEST_F(CameraKey, TheStreamingLineAnimatesEveryFortyOneEightyOneAndHundredTwentyOnePictures) {
  // Paced, so that the host reads every picture: a picture still waiting when
  // the next one comes is replaced, and the count below would fall short.
  auto camera = QuadrantCamera(/*picturesPerSecond=*/50);
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 170));
  host.WillDisappear("key");
  WaitUntilEventsHandled();

  // An MJPEG packet is one picture, so the pictures shown before a line give its n.
  std::vector<std::pair<int, std::string>> animated;
  int pictures = 0;
  for (const std::string& line : Summary("key")) {
    if (line == "image:camera") ++pictures;
    if (line.rfind("status:&#x25B6; Streaming ", 0) == 0 && line != "status:&#x25B6; Streaming... ")
      animated.emplace_back(pictures, line.substr(std::string("status:&#x25B6; Streaming ").size()));
  }
  using Lines = std::vector<std::pair<int, std::string>>;
  const Lines expected = {
      {0, ". "}, {41, ". "}, {81, ".. "}, {82, ". "}, {121, "... "}, {123, ". "}, {162, ".. "}, {164, ". "}};
  ASSERT_GE(animated.size(), expected.size());
  EXPECT_EQ(Lines(animated.begin(), animated.begin() + expected.size()), expected);
}

TEST_F(CameraKey, AFailedFirstOpenShowsTheErrorPictureStatusAndTitle) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> start;
    std::string url;
    bool watched;  // a camera that may come back is tried again after a wait
  };
  const Case cases[] = {
      {"refused address", [&](const std::string& key) { Appear(key, kRefusedUrl); }, kRefusedUrl, true},
      // An empty address opens nothing: see ClearingTheAddressAndConnectStopsTheCameraAndShowsTheIdlePicture.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = std::string("key-") + c.what;
    c.start(key);
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return keys::IsTitle(m, "?"); }, 60s, 2));
    const std::vector<std::string> expected = {
        "image:idle", "title:?", Open(c.url), "title:..", "image:error",
        "status:&#x26A0; Couldn't open input stream.", "title:?"};
    WaitUntilEventsHandled();
    std::this_thread::sleep_for(1s);  // room for a reconnect that must not come
    const auto summary = Summary(key);
    ASSERT_GE(summary.size(), expected.size()) << Joined(summary);
    EXPECT_EQ(std::vector<std::string>(summary.begin(), summary.begin() + expected.size()), expected)
        << Joined(summary);
    // The next try of a watched camera comes after a wait of seconds, not at once.
    if (c.watched) {
      EXPECT_EQ(std::count(summary.begin(), summary.end(), Open(c.url)), 1) << Joined(summary);
    } else {
      EXPECT_EQ(summary.size(), expected.size()) << Joined(summary);
    }
  }
  EXPECT_NE(host.Plugin().Stdout().find(ConsoleText("&#x26A0; Couldn't open input stream.\n")), std::string::npos);
}

TEST_F(CameraKey, ALostCameraIsCountedDownAndPickedUpWhenItReturns) {
  // A capped key decodes only some of the camera's pictures: its loss and
  // return go the same way.
  for (const char* cap : {"", "2"}) {
    SCOPED_TRACE(std::string("pictures per second: ") + (*cap ? cap : "all"));
    const std::string key = std::string("key capped at ") + cap;
    auto camera = QuadrantCamera();
    Appear(key, camera.Url(), json{{"pictures_per_second", cap}});
    ASSERT_TRUE(WaitForCameraImages(key, 3));

    camera.Stop();
    ASSERT_TRUE(WaitForStatus(key, "&#x26A0; Connection lost. Try to reconnect ...\n"));
    ASSERT_TRUE(WaitForStatus(key, "&#x2753; Wait for a while then reconnect (100) ..."));
    ASSERT_TRUE(WaitForStatus(key, "&#x2753; Wait for a while then reconnect (99) ..."));
    ASSERT_TRUE(camera.Start());
    ASSERT_TRUE(WaitForStatus(key, "&#x25B6; Streaming... ", 60s, 2));
    ASSERT_TRUE(WaitForCameraImages(key, 4));

    auto summary = Summary(key);
    const int lost = keys::IndexOf(summary, "status:&#x26A0; Connection lost. Try to reconnect ...\n");
    const int wait100 = keys::IndexOf(summary, WaitLine(100), lost);
    const int failed = keys::IndexOf(summary, "status:&#x26A0; Couldn't open input stream.", wait100);
    const int wait99 = keys::IndexOf(summary, WaitLine(99), failed);
    ASSERT_TRUE(lost >= 0 && wait100 > lost && failed > wait100 && wait99 > failed) << Joined(summary);
    EXPECT_EQ(summary[failed - 1], "image:error");
    EXPECT_EQ(summary[failed + 1], "title:?");

    // A successful open resets the budget: the next loss counts from 100 again.
    camera.Drop();
    ASSERT_TRUE(WaitForStatus(key, "&#x26A0; Connection lost. Try to reconnect ...\n", 60s, 2));
    ASSERT_TRUE(WaitForStatus(key, "&#x2753; Wait for a while then reconnect (100) ...", 60s, 2));
    ASSERT_TRUE(WaitForStatus(key, "&#x25B6; Streaming... ", 60s, 3));
    host.WillDisappear(key);
  }
}

TEST_F(CameraKey, AStalledCameraIsNoticedAndReconnected) {
  // One picture every two seconds is slow, but it is not a stall.
  auto slow = QuadrantCamera(0.5);
  Appear("slow", slow.Url());
  ASSERT_TRUE(WaitForCameraImages("slow", 4, 120s));
  EXPECT_EQ(keys::IndexOf(Summary("slow"), "status:&#x26A0; Connection lost. Try to reconnect ...\n"), -1);
  host.WillDisappear("slow");

  auto camera = QuadrantCamera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 3));
  camera.SetStalled(true);
  ASSERT_TRUE(WaitForStatus("key", "&#x26A0; Connection lost. Try to reconnect ...\n"));
  camera.SetStalled(false);
  ASSERT_TRUE(WaitForStatus("key", "&#x25B6; Streaming... ", 60s, 2));
  ASSERT_TRUE(WaitFor("key", keys::IsCameraImage, 60s, static_cast<int>(keys::Images(Sent("key")).size()) + 2));
}

TEST_F(CameraKey, AStreamWithoutDecodableVideoIsReopenedAfterAGrowingWait) {
  const std::string noPackets = MakeMedia(
      "no-video-packets.mkv", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-f", "lavfi", "-i",
                               "testsrc=size=64x48:rate=5:d=0", "-map", "1:v", "-map", "0:a", "-c:v", "mjpeg",
                               "-c:a", "pcm_s16le", "-t", "1"});
  Appear("key", noPackets);
  ASSERT_TRUE(WaitForStatus("key", "&#x26A0; Unable to read the stream! \n", 60s, 3));
  host.WillDisappear("key");
  WaitUntilEventsHandled();

  const auto messages = keys::WithoutDetails(Sent("key"));
  const auto summary = keys::Summary(messages);
  const int first = keys::IndexOf(summary, "status:&#x26A0; Unable to read the stream! \n");
  ASSERT_GE(first, 0);
  // No wait line in between: the next attempt starts with its title and open line.
  EXPECT_EQ(summary.at(first + 1), "title:?");
  EXPECT_EQ(summary.at(first + 2), Open(noPackets));
  EXPECT_EQ(keys::IndexOf(summary, WaitLine(100)), -1);
  EXPECT_EQ(keys::IndexOf(summary, "image:camera"), -1);
  // But the file is never read again straight away: a second, then two.
  const int second = keys::IndexOf(summary, "status:&#x26A0; Unable to read the stream! \n", first + 1);
  ASSERT_GE(second, 0);
  constexpr auto kBlur = 100ms;  // arrival times at the host blur each wait a little
  EXPECT_GE(messages.at(first + 2).at - messages.at(first).at, 1s - kBlur);
  EXPECT_GE(messages.at(second + 2).at - messages.at(second).at, 2s - kBlur);
}

TEST_F(CameraKey, AStreamWithoutVideoEndsWithoutAnImage) {
  const std::string audioOnly =
      MakeMedia("audio-only.mkv", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-c:a", "pcm_s16le", "-t", "1"});
  Appear("key", audioOnly);
  ASSERT_TRUE(WaitForStatus("key", "&#x26A0; Didn't find a video stream."));
  WaitUntilEventsHandled();
  std::this_thread::sleep_for(1s);
  const auto summary = Summary("key");
  EXPECT_EQ(summary.back(), "status:&#x26A0; Didn't find a video stream.") << Joined(summary);
  EXPECT_EQ(keys::IndexOf(summary, "image:error"), -1);
  EXPECT_EQ(std::count(summary.begin(), summary.end(), Open(audioOnly)), 1);
}

TEST_F(CameraKey, RemovingAKeyInItsReconnectPauseDoesNotWaitItOut) {
  auto camera = QuadrantCamera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 2));
  camera.Stop();
  ASSERT_TRUE(WaitForStatus("key", "&#x2753; Wait for a while then reconnect (100) ..."));

  const auto asked = std::chrono::steady_clock::now();
  host.WillDisappear("key");
  // Answered once the disappearance is handled; unlike a probe key, it opens nothing.
  ASSERT_TRUE(host.Ping());
  const auto took = std::chrono::steady_clock::now() - asked;
  // The pause alone is five seconds; a stop must cut it short.
  EXPECT_LT(took, 4s);
  const auto summary = Summary("key");
  EXPECT_EQ(keys::IndexOf(summary, "status:&#x26A0; Couldn't open input stream."), -1) << Joined(summary);
  // What the ending worker sends is no longer written for the removed key, but
  // its console would still show a failed open.
  EXPECT_EQ(host.Plugin().Stdout().find("Couldn't open input stream."), std::string::npos);
}

TEST_F(CameraKey, RemovingAKeyInAStalledReadEndsItWithoutAnError) {
  auto camera = QuadrantCamera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 2));
  camera.SetStalled(true);
  std::this_thread::sleep_for(500ms);

  const auto asked = std::chrono::steady_clock::now();
  host.WillDisappear("key");
  ASSERT_TRUE(host.Ping());  // answered once the disappearance is handled
  // The read would time out after five seconds on its own.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 4s);
  const auto summary = Summary("key");
  EXPECT_EQ(keys::IndexOf(summary, "status:&#x26A0; Connection lost. Try to reconnect ...\n"), -1);
  EXPECT_EQ(host.Plugin().Stdout().find("&#x26A0;"), std::string::npos) << "the worker reported an error";
  camera.SetStalled(false);
}

TEST_F(CameraKey, ClearingTheAddressAndConnectStopsTheCameraAndShowsTheIdlePicture) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(160, 120), MjpegCameraServer::Options::Rate(10));
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key")) << Joined(Summary("key"));
  host.TakeMessages();

  host.SendToPlugin("key", json{{"ipcam_url", ""}, {"trigger", true}});
  ASSERT_TRUE(WaitFor("key", keys::IsIdleImage)) << Joined(Summary("key"));
  EXPECT_TRUE(camera.WaitForClientCount(0, 30s)) << "the camera is let go";
  // Pictures that were under way may not follow the idle one.
  std::this_thread::sleep_for(1s);
  const auto summary = Summary("key");
  const int idle = keys::IndexOf(summary, "image:idle");
  EXPECT_EQ(keys::IndexOf(summary, "image:camera", idle), -1) << Joined(summary);
  const auto lines = keys::StatusLines(Sent("key"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "");

  // A camera given again starts the key afresh.
  host.SendToPlugin("key", json{{"ipcam_url", camera.Url()}, {"trigger", true}});
  EXPECT_TRUE(WaitForCameraImages("key")) << Joined(Summary("key"));
}

TEST_F(CameraKey, ACappedStreamThatEndsAfterOneDecodedPictureIsNoStillCamera) {
  // Ten MJPEG pictures: a key capped at 1 has only the first decoded before the input ends.
  const std::string tenPictures = MakeMedia(
      "ten-pictures.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "10", "-c:v", "mjpeg"});
  Appear("key", tenPictures, json{{"pictures_per_second", "1"}});
  ASSERT_TRUE(WaitForCameraImages("key", 1));
  // Room for the input to end and be told.
  std::this_thread::sleep_for(3s);
  const auto statuses = keys::StatusLines(Sent("key"));
  for (const std::string& status : statuses)
    EXPECT_EQ(status.rfind("Snapshot every", 0), std::string::npos) << "taken for a still camera";
}
