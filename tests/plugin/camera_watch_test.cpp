// A key whose camera is away keeps watching for it: a camera that comes up
// after its key, or after the reconnect countdown has run out, is picked up
// without the user; a camera that refuses the credentials is left alone.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/rtsp_camera.h"

#include <algorithm>
#include <set>

using camera::MjpegCameraServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kOpenFailed[] = "&#x26A0; Couldn't open input stream.";
constexpr char kLost[] = "&#x26A0; Connection lost. Try to reconnect ...\n";
// Arrival times at the host blur each wait a little.
constexpr auto kBlur = 150ms;

std::string OpenLine(const std::string& url) { return "&#x25B6; Open " + url; }
std::string WaitLine(int budget) {
  return "&#x2753; Wait for a while then reconnect (" + std::to_string(budget) + ") ...";
}
std::string NextTry(const std::string& reason, int seconds) {
  return reason + " \u00B7 next try in " + std::to_string(seconds) + " s";
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsDetail(const HostMessage& m, const std::string& detail) {
  return keys::IsDetail(m) && m.json["payload"]["detail"] == detail;
}

// A reason line that promises the next try in so many seconds, whatever the
// reason: a camera that is away is refused here, and times out under Wine.
bool IsNextTry(const HostMessage& m, int seconds) {
  if (!keys::IsDetail(m)) return false;
  const std::string detail = m.json["payload"]["detail"];
  const std::string promise = NextTry("", seconds);
  return detail.size() > promise.size() && detail.compare(detail.size() - promise.size(), promise.size(), promise) == 0;
}

MjpegCameraServer Camera(const std::string& refusal = "") {
  MjpegCameraServer::Options options;
  options.refusal = refusal;
  return MjpegCameraServer(camera::MakeQuadrantJpeg(160, 120), options);
}

// A camera that is not there yet: its address refuses connections until Start().
struct CameraAway : MjpegCameraServer {
  CameraAway() : MjpegCameraServer(camera::MakeQuadrantJpeg(160, 120), MjpegCameraServer::Options{}) { Stop(); }
};

// Attempts made: each begins with its "Open" line.
int CountOpens(const std::vector<HostMessage>& sent) {
  const auto lines = keys::StatusLines(sent);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind(OpenLine(""), 0) == 0;
  }));
}

// The plugin with every reconnect number shortened, so a whole countdown and
// the waits after it fit into a test: a countdown of 2 attempts 0.5 s apart,
// then waits of 1, 2 and at most 3 s.
HostSimulator::Options ShortReconnect(HostSimulator::Options options = {}) {
  options.env.push_back("KEYCAM_SHORT_RECONNECT=1");
  return options;
}
constexpr auto kLongestShortWait = 3s;

}  // namespace

// With the numbers a user meets: the first wait is the countdown's 5 seconds.
TEST_F(CameraKey, ACameraThatComesUpAfterItsKeyIsShownWithoutConnect) {
  CameraAway camera;
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsNextTry(m, 5); }))
      << Joined(keys::DetailLines(Sent("key")));
  const auto failedAt = Clock::now();
  ASSERT_TRUE(camera.Start());
  ASSERT_TRUE(WaitForCameraImages("key", 3));
  EXPECT_GE(Clock::now() - failedAt, 5s - kBlur) << "the first wait";

  // The failure looks as it always has; then the next attempt starts afresh.
  const auto summary = Summary("key");
  const int failed = keys::IndexOf(summary, std::string("status:") + kOpenFailed);
  ASSERT_GE(failed, 1) << Joined(summary);
  EXPECT_EQ(summary.at(failed - 1), "image:error");
  EXPECT_EQ(summary.at(failed + 1), "title:?");
  EXPECT_EQ(summary.at(failed + 2), "title:?");
  EXPECT_EQ(summary.at(failed + 3), "status:" + OpenLine(camera.Url()));
  EXPECT_EQ(keys::IndexOf(summary, "status:" + WaitLine(100)), -1) << "no countdown for a first open";
  EXPECT_EQ(CountOpens(Sent("key")), 2);
}

class CameraWatch : public CameraKey {
protected:
  CameraWatch() : CameraKey(ShortReconnect()) {}
};

TEST_F(CameraWatch, OnlyFailuresThatCanMendThemselvesAreTriedAgain) {
  CameraAway away;
  auto busy = Camera("503 Service Unavailable");
  auto empty = Camera("200 OK");  // answers, and ends the stream at once
  auto unauthorized = Camera("401 Unauthorized");
  auto forbidden = Camera("403 Forbidden");
  auto missing = Camera("404 Not Found");
  const auto withPassword = [](const MjpegCameraServer& camera) {
    return "http://admin:wrong@127.0.0.1:" + std::to_string(camera.Port()) + "/mjpg/video.mjpg";
  };
  struct Case {
    std::string url;
    bool retried;
    // The camera behind the URL, whose requests tell the attempts apart even
    // when a busy host link keeps only a key's newest lines; null: no camera.
    const MjpegCameraServer* camera;
  } const cases[] = {
      {away.Url(), true, nullptr},
      {busy.Url(), true, &busy},
      {empty.Url(), true, &empty},
      {withPassword(unauthorized), false, &unauthorized},
      {forbidden.Url(), false, &forbidden},
      {missing.Url(), false, &missing},
      {"nosuchprotocol://127.0.0.1/stream", false, nullptr},
      {"not a camera address", false, nullptr},
  };
  std::vector<std::string> keysStarted;
  for (const Case& c : cases) {
    keysStarted.push_back("key-" + std::to_string(keysStarted.size()));
    Appear(keysStarted.back(), c.url);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    const std::string& key = keysStarted[i];
    ASSERT_TRUE(WaitFor(key, keys::IsErrorImage)) << Joined(Summary(key));
    if (cases[i].retried) {
      // Tried again and again, each wait longer than the one before.
      EXPECT_TRUE(WaitFor(key, [](const HostMessage& m) { return IsNextTry(m, 2); })) << Joined(Summary(key));
      if (cases[i].camera != nullptr) {
        EXPECT_GE(cases[i].camera->ConnectionsRefused(), 2u);
      }
    }
  }
  // The keys that are left alone had as long as the longest wait to try again.
  std::this_thread::sleep_for(kLongestShortWait + 1s);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].retried) continue;
    SCOPED_TRACE(cases[i].url);
    const auto sent = Sent(keysStarted[i]);
    if (cases[i].camera != nullptr) {
      EXPECT_EQ(cases[i].camera->ConnectionsRefused(), 1u);
    }
    // Their reason says what failed, and promises no next try.
    for (const std::string& detail : keys::DetailLines(sent))
      EXPECT_EQ(detail.find("next try"), std::string::npos) << detail;
    EXPECT_EQ(keys::StatusLines(sent).back(), kOpenFailed);
  }
}

TEST_F(CameraWatch, TheCountdownRunsOutAndTheCameraIsStillPickedUpWhenItReturns) {
  auto camera = Camera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 2));

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t before = CountSent("key");
    camera.Stop();
    ASSERT_TRUE(WaitForStatus("key", WaitLine(1), 60s, round));
    // After the countdown's last failed open the key watches, beginning with
    // the shortest wait again: the pictures between the rounds reset it.
    ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsNextTry(m, 1); },
                        60s, round));
    ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsNextTry(m, 2); },
                        60s, round));
    ASSERT_TRUE(camera.Start());
    const int shown = static_cast<int>(keys::Images(Sent("key")).size());
    ASSERT_TRUE(WaitFor("key", keys::IsCameraImage, 60s, shown + 2));

    const auto sent = Sent("key");
    const auto lines = keys::Summary(std::vector<HostMessage>(sent.begin() + before, sent.end()));
    const int lost = keys::IndexOf(lines, std::string("status:") + kLost);
    const int wait2 = keys::IndexOf(lines, "status:" + WaitLine(2), lost);
    const int wait1 = keys::IndexOf(lines, "status:" + WaitLine(1), wait2);
    const int failed = keys::IndexOf(lines, std::string("status:") + kOpenFailed, wait1);
    ASSERT_TRUE(lost >= 0 && wait2 > lost && wait1 > wait2 && failed > wait1) << Joined(lines);
    // Watching shows only the lines of an attempt: no countdown starts again.
    EXPECT_EQ(keys::IndexOf(lines, "status:" + WaitLine(2), wait1), -1) << Joined(lines);
    EXPECT_GT(keys::IndexOf(lines, "status:&#x25B6; Streaming... ", failed), failed) << Joined(lines);
  }
}

TEST_F(CameraWatch, AKeyRemovedOrRestartedDuringAWaitSendsNothingMore) {
  CameraAway away;
  auto working = Camera();
  struct Case {
    const char* what;
    std::function<void(const std::string& key)> act;
    bool streamsAfter;
  };
  const Case cases[] = {
      {"removed", [&](const std::string& key) { host.WillDisappear(key); }, false},
      {"restarted on a working camera",
       [&](const std::string& key) { host.SendToPlugin(key, json{{"ipcam_url", working.Url()}, {"trigger", true}}); },
       true},
  };
  const bool countThreads = !PluginRunsUnderWine();
  const long threadsBefore = ProcessStatusField(host.Plugin().Pid(), "Threads");
  int failuresOfEarlierKeys = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = std::string("key-") + c.what;
    Appear(key, away.Url());
    // Inside the longest wait, so that the wait is the one that is cut short.
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return IsNextTry(m, 3); }));
    const std::string failureLine = ConsoleText(std::string(kOpenFailed) + "\n");
    const auto failures = [&] {
      const std::string out = host.Plugin().Stdout();
      int count = 0;
      for (auto at = out.find(failureLine); at != std::string::npos; at = out.find(failureLine, at + 1)) ++count;
      return count;
    };
    // The console catches up with the failures the key has reported.
    const auto reported = [&] {
      const auto lines = keys::StatusLines(Sent(key));
      return static_cast<int>(std::count(lines.begin(), lines.end(), kOpenFailed));
    };
    ASSERT_TRUE(host.Plugin().WaitForStdout(failureLine, 10s));
    const auto settle = Clock::now() + 10s;
    while (failures() < reported() + failuresOfEarlierKeys && Clock::now() < settle)
      std::this_thread::sleep_for(10ms);
    const int failuresBefore = failures();

    c.act(key);
    ASSERT_TRUE(host.Ping());
    const auto handled = Clock::now();
    if (c.streamsAfter) {
      ASSERT_TRUE(WaitForCameraImages(key, 3));
    }
    std::this_thread::sleep_for(kLongestShortWait + 1s);

    // The waiting worker ended with its wait: it tried the camera no more.
    EXPECT_EQ(failures(), failuresBefore) << host.Plugin().Stdout();
    failuresOfEarlierKeys = failures();
    const auto sent = Sent(key);
    if (!c.streamsAfter) {
      for (const HostMessage& m : sent) EXPECT_LE(m.at, handled + 1s) << m.text.substr(0, 120);
    } else {
      const auto summary = keys::Summary(sent);
      const int open = keys::IndexOf(summary, "status:" + OpenLine(working.Url()));
      ASSERT_GE(open, 0) << Joined(summary);
      for (std::size_t i = static_cast<std::size_t>(open); i < summary.size(); ++i) {
        EXPECT_NE(summary[i], std::string("status:") + kOpenFailed) << Joined(summary);
        EXPECT_NE(summary[i], "image:error") << Joined(summary);
      }
      host.WillDisappear(key);
      ASSERT_TRUE(host.Ping());
    }
  }
  // No thread is left behind: every worker has been joined.
  if (countThreads) {
    const auto deadline = Clock::now() + 20s;
    while (ProcessStatusField(host.Plugin().Pid(), "Threads") > threadsBefore && Clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ProcessStatusField(host.Plugin().Pid(), "Threads"), threadsBefore);
  }
}

// A camera's name that does not resolve yet: the Wi-Fi or the local resolver
// is still coming up. The test resolver stands in for it (not under Wine).
class UnresolvedCameraName : public CameraKey {
protected:
  UnresolvedCameraName() : CameraKey(ShortReconnect(WithSlowLookups(0ms, /*fails=*/true))) {}
};

TEST_F(UnresolvedCameraName, IsLookedUpAgainAfterAWait) {
  Appear("key", "http://slow-lookup.keycam.test:9/mjpg/video.mjpg");
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsDetail(m, NextTry("name not found", 1)); }));
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsDetail(m, NextTry("name not found", 2)); }));
  EXPECT_GE(CountOpens(Sent("key")), 2);
}

// A camera lost while it streams: every line under the status, from the loss
// through the countdown's paced attempts to the watch after it, says why in
// words the page knows and when the next try comes.
TEST_F(CameraWatch, ALostCameraSaysWhyAndCountsDownToEachNextTry) {
  auto mjpeg = Camera();
  camera::RtspCamera rtsp;
  struct Case {
    const char* what;
    std::string url;
    std::function<void()> lose;
    std::function<bool()> restore;
  } const cases[] = {
      {"MJPEG over HTTP", mjpeg.Url(), [&] { mjpeg.Stop(); }, [&] { return mjpeg.Start(); }},
      {"H.264 over RTSP", rtsp.Url(), [&] { rtsp.Stop(); }, [&] { return rtsp.Start(); }},
  };
  // What a lost camera's connection may fail with, in keycam's words.
  const std::set<std::string> reasons = {"the stream broke off", "the camera ended the stream", "Connection refused",
                                         "timed out"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = c.what;
    Appear(key, c.url);
    ASSERT_TRUE(WaitForCameraImages(key, 2));
    c.lose();
    // Past the countdown's two attempts, into the watch's second wait.
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return IsNextTry(m, 2); })) << Joined(Summary(key));
    ASSERT_TRUE(c.restore());
    ASSERT_TRUE(WaitForCameraImages(key, static_cast<int>(keys::Images(Sent(key)).size()) + 2));

    const auto sent = Sent(key);
    const auto lost = std::find_if(sent.begin(), sent.end(), [](const HostMessage& m) { return keys::IsStatus(m, kLost); });
    ASSERT_NE(lost, sent.end()) << Joined(Summary(key));
    std::vector<std::string> waits;
    for (const std::string& detail : keys::DetailLines(std::vector<HostMessage>(lost, sent.end()))) {
      if (detail.empty()) continue;  // an attempt begins
      if (detail.find(" \u00D7 ") != std::string::npos) break;  // the stream line: back
      waits.push_back(detail);
    }
    ASSERT_GE(waits.size(), 4u) << Joined(waits);
    for (const std::string& wait : waits) {
      const auto dot = wait.find(" \u00B7 next try in ");
      ASSERT_NE(dot, std::string::npos) << Joined(waits);
      EXPECT_EQ(reasons.count(wait.substr(0, dot)), 1u) << wait;
    }
    // The loss and the countdown's attempts: its pause each; then the watch's waits.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(EndsWith(waits[i], " next try in 1 s")) << Joined(waits);
    EXPECT_TRUE(EndsWith(waits[3], " next try in 2 s")) << Joined(waits);
    host.WillDisappear(key);
  }
}
