// Keys on the same camera share one connection and one decoder; each keeps its
// own crop, pictures and lines, and comes and goes without disturbing the others.

#include "camera_key.h"

#include <algorithm>

#include "key_pictures.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/resizing_pictures.h"
#include "fixtures/camera/rtsp_camera.h"

using camera::MjpegCameraServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kLost[] = "&#x26A0; Connection lost. Try to reconnect ...\n";
constexpr char kOpenFailed[] = "&#x26A0; Couldn't open input stream.";

struct Corner {
  const char* x;
  const char* y;
  camera::Rgb colour;
};
const Corner kCorners[] = {
    {"-100", "-100", keys::kRed}, {"100", "-100", keys::kGreen}, {"-100", "100", keys::kBlue}, {"100", "100", keys::kYellow}};

json CornerCrop(const Corner& corner) { return json{{"zoom", "2"}, {"x", corner.x}, {"y", corner.y}}; }

MjpegCameraServer QuadrantCamera() { return MjpegCameraServer(camera::MakeQuadrantJpeg(320, 240), {}); }

bool ShowsColour(const HostMessage& m, const camera::Rgb& colour) {
  if (!keys::IsCameraImage(m)) return false;
  return keys::ShowsOnly(camera::DecodeImageDataUrl(m.json["payload"]["image"].get<std::string>()), colour);
}

}  // namespace

class SharedCamera : public CameraKey {
protected:
  // Four keys on the camera, one per corner, named after their corner.
  std::vector<std::string> CornerKeys(const std::string& url) {
    std::vector<std::string> names;
    for (const Corner& corner : kCorners) {
      names.push_back(std::string("corner ") + corner.x + "," + corner.y);
      Appear(names.back(), url, CornerCrop(corner));
    }
    return names;
  }

  void ExpectCornersShown(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const camera::Rgb colour = kCorners[i].colour;
      EXPECT_TRUE(WaitFor(names[i], [&](const HostMessage& m) { return ShowsColour(m, colour); }))
          << Joined(Summary(names[i]));
    }
  }
};

TEST_F(SharedCamera, KeysOnOneCameraShareOneConnectionEachWithItsOwnCrop) {
  auto camera = QuadrantCamera();
  const auto names = CornerKeys(camera.Url());
  ExpectCornersShown(names);
  EXPECT_EQ(camera.ConnectionsServed(), 1u);
  // Credentials are part of what makes a camera the same one; spaces around the address are not.
  Appear("padded", "  " + camera.Url() + " ", CornerCrop(kCorners[0]));
  ASSERT_TRUE(WaitForCameraImages("padded", 2));
  EXPECT_EQ(camera.ClientCount(), 1);
}

TEST_F(SharedCamera, AKeyJoiningAStreamingCameraShowsTheLinesOfASuccessfulOpen) {
  auto camera = QuadrantCamera();
  Appear("first", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("first", 3));
  Appear("second", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("second", 2));

  const std::vector<std::string> expected = {
      "image:idle", "title:?", "status:&#x25B6; Open " + camera.Url(), "title:..",
      "status:&#x25B6; Connected! Fetching data, please wait ", "title:?", "status:&#x25B6; Finding video...",
      "status:Found video", "status:&#x25B6; Codec is opened.", "status:&#x25B6; Streaming... ", "title:"};
  const auto summary = Summary("second");
  ASSERT_GE(summary.size(), expected.size() + 2) << Joined(summary);
  EXPECT_EQ(std::vector<std::string>(summary.begin(), summary.begin() + expected.size()), expected)
      << Joined(summary);
  // Then the camera's newest picture, which the key gets as it joins, and the
  // animation's first line with the next packet, whichever the worker takes first.
  std::vector<std::string> next(summary.begin() + expected.size(), summary.begin() + expected.size() + 2);
  std::sort(next.begin(), next.end());
  EXPECT_EQ(next, (std::vector<std::string>{"image:camera", "status:&#x25B6; Streaming . "})) << Joined(summary);
  EXPECT_EQ(keys::DetailLines(Sent("second")).back(), "320 \u00D7 240 \u00B7 MJPEG");
  EXPECT_EQ(camera.ClientCount(), 1);
}

TEST_F(SharedCamera, AKeyThatLeavesOrRestartsDoesNotDisturbTheOthers) {
  auto camera = QuadrantCamera();
  const auto names = CornerKeys(camera.Url());
  ExpectCornersShown(names);

  host.WillDisappear(names[0]);
  host.SendToPlugin(names[1], json{{"trigger", true}});
  ASSERT_TRUE(host.Ping());
  // The restarted key starts afresh, on the same connection.
  ASSERT_TRUE(WaitForStatus(names[1], "&#x25B6; Streaming... ", 60s, 2));
  const int shown = static_cast<int>(keys::Images(Sent(names[1])).size());
  ASSERT_TRUE(WaitForCameraImages(names[1], shown + 2));
  for (std::size_t i = 2; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const int before = static_cast<int>(keys::Images(Sent(names[i])).size());
    EXPECT_TRUE(WaitForCameraImages(names[i], before + 5));
  }
  EXPECT_TRUE(keys::ShowsOnly(keys::LastPicture(Sent(names[1])), kCorners[1].colour));
  // One connection all along: nobody reconnected.
  EXPECT_EQ(camera.ConnectionsServed(), 1u);
  EXPECT_EQ(camera.ClientCount(), 1);

  // The connection ends with its last key.
  for (std::size_t i = 1; i < names.size(); ++i) host.WillDisappear(names[i]);
  EXPECT_TRUE(camera.WaitForClientCount(0, 30s));
}

TEST_F(SharedCamera, ALostCameraIsCountedDownOnEveryKeyAndOneReconnectionServesThemAll) {
  auto camera = QuadrantCamera();
  const auto names = CornerKeys(camera.Url());
  ExpectCornersShown(names);

  camera.Stop();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(WaitForStatus(name, kLost));
    EXPECT_TRUE(WaitForStatus(name, "&#x2753; Wait for a while then reconnect (100) ..."));
  }
  ASSERT_TRUE(camera.Start());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_TRUE(WaitForStatus(names[i], "&#x25B6; Streaming... ", 60s, 2));
    const int before = static_cast<int>(keys::Images(Sent(names[i])).size());
    EXPECT_TRUE(WaitForCameraImages(names[i], before + 2));
    EXPECT_TRUE(keys::ShowsOnly(keys::LastPicture(Sent(names[i])), kCorners[i].colour));
  }
  EXPECT_EQ(camera.ClientCount(), 1);
}

TEST_F(SharedCamera, TwoCamerasSideBySideStayIndependent) {
  auto first = QuadrantCamera();
  auto second = QuadrantCamera();
  Appear("first-a", first.Url());
  Appear("first-b", first.Url());
  Appear("second", second.Url());
  for (const char* key : {"first-a", "first-b", "second"}) ASSERT_TRUE(WaitForCameraImages(key, 2));
  EXPECT_EQ(first.ClientCount(), 1);
  EXPECT_EQ(second.ClientCount(), 1);

  first.Stop();
  ASSERT_TRUE(WaitForStatus("first-a", kLost));
  ASSERT_TRUE(WaitForStatus("first-b", kLost));
  const int before = static_cast<int>(keys::Images(Sent("second")).size());
  ASSERT_TRUE(WaitForCameraImages("second", before + 10));
  EXPECT_EQ(keys::IndexOf(Summary("second"), std::string("status:") + kLost), -1);
  EXPECT_EQ(second.ConnectionsServed(), 1u);
}

TEST_F(SharedCamera, ConnectOnAKeyOfACameraInErrorTriesItAgainAtOnceForAllItsKeys) {
  auto camera = QuadrantCamera();
  camera.Stop();
  Appear("a", camera.Url());
  Appear("b", camera.Url());
  // The second wait of a camera that is away is ten seconds (the reason is
  // "Connection refused" here, "timed out" under Wine).
  const std::string secondWait = " \u00B7 next try in 10 s";
  for (const char* key : {"a", "b"})
    ASSERT_TRUE(WaitFor(key, [&](const HostMessage& m) {
      if (!keys::IsDetail(m)) return false;
      const std::string detail = m.json["payload"]["detail"];
      return detail.size() > secondWait.size() &&
             detail.compare(detail.size() - secondWait.size(), secondWait.size(), secondWait) == 0;
    }));
  ASSERT_TRUE(camera.Start());

  const auto asked = Clock::now();
  host.SendToPlugin("a", json{{"trigger", true}});
  for (const char* key : {"a", "b"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(WaitForCameraImages(key, 1));
  }
  // Not after the wait: at once, for the key that was not restarted too.
  EXPECT_LT(Clock::now() - asked, 8s);
  EXPECT_EQ(camera.ConnectionsServed(), 1u);
}

// Many cameras serve only a few clients: one for many MJPEG cameras, two to
// four RTSP sessions. Every key on such a camera shows it all the same.
TEST_F(SharedCamera, ACameraThatServesFewClientsShowsOnEveryKey) {
  MjpegCameraServer::Options oneViewer;
  oneViewer.maxClients = 1;
  MjpegCameraServer mjpeg(camera::MakeQuadrantJpeg(320, 240), oneViewer);
  camera::RtspCamera::Options twoSessions;
  twoSessions.maxSessions = 2;
  camera::RtspCamera rtsp(twoSessions);

  struct Case {
    const char* what;
    std::string url;
    int keys;
  } const cases[] = {{"MJPEG, one client", mjpeg.Url(), 3}, {"RTSP, two sessions", rtsp.Url(), 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, camera::Rgb>> started;
    for (int i = 0; i < c.keys; ++i) {
      const Corner& corner = kCorners[i % 4];
      started.emplace_back(std::string(c.what) + " key " + std::to_string(i), corner.colour);
      Appear(started.back().first, c.url, CornerCrop(corner));
    }
    for (const auto& [key, colour] : started) {
      SCOPED_TRACE(key);
      EXPECT_TRUE(WaitFor(key, [&](const HostMessage& m) { return ShowsColour(m, colour); })) << Joined(Summary(key));
      EXPECT_EQ(keys::IndexOf(Summary(key), std::string("status:") + kOpenFailed), -1) << Joined(Summary(key));
    }
  }
  EXPECT_EQ(mjpeg.ConnectionsServed(), 1u);
  EXPECT_EQ(mjpeg.ConnectionsRefused(), 0u);
  EXPECT_EQ(rtsp.Counts().sessions, 1);
  EXPECT_EQ(rtsp.Counts().refused, 0);
}

TEST_F(SharedCamera, ACameraThatChangesItsPictureSizeKeepsEveryKeysCrop) {
  MjpegCameraServer camera(camera::QuadrantsThatResize({320, 240}, {640, 360}, 20), MjpegCameraServer::Options{});
  const auto names = CornerKeys(camera.Url());
  // Past the change, every key still shows its own corner.
  for (const std::string& name : names) ASSERT_TRUE(WaitForCameraImages(name, 30)) << Joined(Summary(name));
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const int before = static_cast<int>(keys::Images(Sent(names[i])).size());
    ASSERT_TRUE(WaitForCameraImages(names[i], before + 3));
    EXPECT_TRUE(keys::ShowsOnly(keys::LastPicture(Sent(names[i])), kCorners[i].colour));
  }
  EXPECT_EQ(camera.ClientCount(), 1);
}

TEST_F(SharedCamera, AKeyAloneOnItsCameraGetsAFreshConnectionOnConnect) {
  auto camera = QuadrantCamera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 2));
  for (int restart = 1; restart <= 5; ++restart) {
    SCOPED_TRACE(restart);
    host.SendToPlugin("key", json{{"trigger", true}});
    ASSERT_TRUE(WaitForStatus("key", "&#x25B6; Streaming... ", 60s, restart + 1));
  }
  ASSERT_TRUE(camera.WaitForClientCount(1, 30s));
  // As on its own: every Connect opened the camera anew, and the connection
  // it left was given up quietly, never taken for a lost camera.
  EXPECT_EQ(camera.ConnectionsServed(), 6u);
  EXPECT_EQ(keys::IndexOf(Summary("key"), std::string("status:") + kLost), -1) << Joined(Summary("key"));
}

TEST_F(SharedCamera, AKeyJoiningACameraShowsItsNewestPictureAtOnce) {
  struct Case {
    const char* what;
    bool still;
  };
  const Case cases[] = {{"a camera that has stopped sending for now", false},
                        {"a still camera fetched every minute", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MjpegCameraServer::Options options;
    options.snapshot = c.still;
    MjpegCameraServer camera(camera::MakeQuadrantJpeg(320, 240), options);
    const std::string first = std::string("first ") + c.what;
    const std::string second = std::string("second ") + c.what;
    Appear(first, camera.Url(), json{{"refresh_seconds", "60"}});
    ASSERT_TRUE(WaitForCameraImages(first));
    camera.SetStalled(true);
    Appear(second, camera.Url(), json{{"refresh_seconds", "60"}});
    // The camera sends nothing more for now: the picture is the one the first key has.
    EXPECT_TRUE(WaitForCameraImages(second, 1, 15s)) << Joined(Summary(second));
    host.WillDisappear(first);
    host.WillDisappear(second);
    camera.SetStalled(false);
  }
}

TEST_F(SharedCamera, AStillCameraFetchesAtOnceOnConnectAndFollowsAChangedRefreshTime) {
  MjpegCameraServer::Options still;
  still.snapshot = true;
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(320, 240), still);
  Appear("a", camera.Url(), json{{"refresh_seconds", "60"}});
  Appear("b", camera.Url(), json{{"refresh_seconds", "60"}});
  ASSERT_TRUE(WaitForCameraImages("a"));
  ASSERT_TRUE(WaitForCameraImages("b"));

  // Connect on one key fetches for both, not a minute later.
  host.SendToPlugin("a", json{{"trigger", true}});
  EXPECT_TRUE(WaitForCameraImages("a", 2, 10s)) << Joined(Summary("a"));
  EXPECT_TRUE(WaitForCameraImages("b", 2, 10s)) << Joined(Summary("b"));

  // A minute's wait under way follows the new refresh time of a second.
  const int before = static_cast<int>(keys::Images(Sent("b")).size());
  host.SendToPlugin("a", json{{"refresh_seconds", "1"}});
  host.SendToPlugin("b", json{{"refresh_seconds", "1"}});
  EXPECT_TRUE(WaitForCameraImages("b", before + 2, 10s)) << Joined(Summary("b"));
}
