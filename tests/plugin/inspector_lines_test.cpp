// What a key's settings page is told beside the status: passwords masked, the
// reason a stream failed, the stream it shows, and the last lines again when
// the page opens anew.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "fixtures/camera/rtsp_camera.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/video_files.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

using nlohmann::json;
using camera::MjpegCameraServer;

namespace {

constexpr char kOpenFailed[] = "&#x26A0; Couldn't open input stream.";

bool IsDetail(const HostMessage& m, const std::string& detail) {
  return keys::IsDetail(m) && m.json["payload"]["detail"] == detail;
}

MjpegCameraServer RefusingCamera(const std::string& refusal) {
  MjpegCameraServer::Options options;
  options.refusal = refusal;
  return MjpegCameraServer(camera::MakeQuadrantJpeg(160, 120), options);
}

// A camera address where something listens but says nothing: every
// connection is accepted and closed at once, before a single byte.
class SilentCamera {
public:
  SilentCamera() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("silent camera: cannot listen");
    port = ntohs(address.sin_port);
    closer = std::thread([this] {
      for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) return;
        close(client);
      }
    });
  }
  ~SilentCamera() {
    shutdown(listener, SHUT_RDWR);
    closer.join();
    close(listener);
  }
  std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port) + "/cam"; }

private:
  int listener = -1;
  int port = 0;
  std::thread closer;
};

}  // namespace

class InspectorLines : public CameraKey {
protected:
  // Starts a fresh key on url and waits until its detail line reads detail;
  // returns the key.
  std::string KeyShowingDetail(const std::string& url, const std::string& detail) {
    const std::string key = "key-" + std::to_string(++keysStarted);
    Appear(key, url);
    EXPECT_TRUE(WaitFor(key, [&](const HostMessage& m) { return IsDetail(m, detail); }))
        << Joined(keys::DetailLines(Sent(key)));
    return key;
  }

  int keysStarted = 0;
};

TEST_F(InspectorLines, CameraPasswordsNeverReachTheStatusLinesOrTheConsole) {
  struct Case {
    const char* url;
    const char* shown;
    const char* secret;  // nullptr: the URL holds none
  } const cases[] = {
      {"http://admin:s3cretPW@127.0.0.1:9/video.mjpg", "http://admin:***@127.0.0.1:9/video.mjpg", "s3cretPW"},
      {"rtsp://viewer:p%40ss%3Aword@127.0.0.1:9/live?ch=1@2", "rtsp://viewer:***@127.0.0.1:9/live?ch=1@2",
       "p%40ss%3Aword"},
      {"http://admin@127.0.0.1:9/video.mjpg", "http://admin@127.0.0.1:9/video.mjpg", nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string key = "key-" + std::to_string(++index);
    Appear(key, c.url);
    EXPECT_TRUE(WaitForStatus(key, std::string("&#x25B6; Open ") + c.shown));
    EXPECT_TRUE(WaitForStatus(key, kOpenFailed));
  }
  // A camera that streams: FFmpeg's description of it on the console names
  // its real address, masked.
  MjpegCameraServer streaming(camera::MakeQuadrantJpeg(160, 120), {});
  const std::string address = streaming.Url().substr(std::string("http://").size());
  const std::string secretUrl = "http://admin:dumpS3cret@" + address;
  Appear("streaming", secretUrl);
  ASSERT_TRUE(WaitForCameraImages("streaming", 2));
  const std::string masked = "from 'http://admin:***@" + address + "'";
  for (auto end = std::chrono::steady_clock::now() + 30s;
       host.Plugin().Stderr().find(masked) == std::string::npos && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(50ms);
  WaitUntilEventsHandled();
  const std::string console = host.Plugin().Stdout() + host.Plugin().Stderr();
  EXPECT_NE(console.find(masked), std::string::npos) << console;
  EXPECT_EQ(console.find("dumpS3cret"), std::string::npos);
  for (const Case& c : cases) {
    if (c.secret == nullptr) continue;
    for (const HostMessage& m : host.Messages()) EXPECT_EQ(m.text.find(c.secret), std::string::npos) << m.text;
    EXPECT_EQ(console.find(c.secret), std::string::npos) << console;
  }
}

TEST_F(InspectorLines, AFailedStreamSaysWhyRightAfterItsStatus) {
  auto unauthorized = RefusingCamera("401 Unauthorized");
  auto forbidden = RefusingCamera("403 Forbidden");
  auto missing = RefusingCamera("404 Not Found");
  camera::VideoFileOptions audio;
  audio.kind = camera::VideoFileOptions::Kind::kAudioOnly;
  const std::string audioOnly = camera::MakeVideoFile(ScratchFolder("keycam-detail-"), audio);
  struct Case {
    std::string url;
    std::string status;
    std::string reason;
  } const cases[] = {
      // A camera that may come back is tried again, and its reason says when.
      {"http://127.0.0.1:9/refused", kOpenFailed, "Connection refused \u00B7 next try in 5 s"},
      {unauthorized.Url(), kOpenFailed, "401 Unauthorized"},
      {forbidden.Url(), kOpenFailed, "403 Forbidden"},
      {missing.Url(), kOpenFailed, "404 Not Found"},
      {audioOnly, "&#x26A0; Didn't find a video stream.", "no video stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string key = KeyShowingDetail(c.url, c.reason);
    const auto sent = Sent(key);
    const auto reason =
        std::find_if(sent.begin(), sent.end(), [&](const HostMessage& m) { return IsDetail(m, c.reason); });
    ASSERT_NE(reason, sent.begin());
    EXPECT_TRUE(keys::IsStatus(*std::prev(reason), c.status)) << std::prev(reason)->text;
    // The status lines themselves stay as they were.
    EXPECT_EQ(keys::StatusLines(sent).back(), c.status);
  }
}

TEST_F(InspectorLines, ACameraThatSendsNothingSaysSoNotInvalidData) {
  SilentCamera silent;
  Appear("key", silent.Url());
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) {
    return keys::IsDetail(m) && m.json["payload"]["detail"].get<std::string>().rfind("no data from the camera", 0) == 0;
  })) << Joined(keys::DetailLines(Sent("key")));
  for (const std::string& line : keys::DetailLines(Sent("key")))
    EXPECT_EQ(line.find("Invalid data"), std::string::npos) << line;
}

TEST_F(InspectorLines, AStalledCameraTimesOut) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(160, 120), {});
  camera.SetStalled(true);
  KeyShowingDetail(camera.Url(), "timed out \u00B7 next try in 5 s");
}

TEST_F(InspectorLines, AStreamingKeyShowsWhatItStreamsAndALostOneSaysWhy) {
  // The RTSP camera's process first: started later, it would inherit the MJPEG
  // camera's listening socket and keep the port answering after Stop().
  camera::RtspCamera rtsp;
  MjpegCameraServer mjpeg(camera::MakeQuadrantJpeg(320, 240), {});
  struct Case {
    std::string url;
    std::string line;
  } const cases[] = {
      {mjpeg.Url(), "320 \u00D7 240 \u00B7 MJPEG"},
      {rtsp.Url(), "320 \u00D7 240 \u00B7 H.264 \u00B7 25 fps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string key = KeyShowingDetail(c.url, c.line);
    // Each attempt starts by clearing the reason of the one before.
    EXPECT_EQ(keys::DetailLines(Sent(key)).front(), "");
  }

  ASSERT_TRUE(WaitForCameraImages("key-1", 2));
  mjpeg.Stop();
  const std::string lost = "&#x26A0; Connection lost. Try to reconnect ...\n";
  ASSERT_TRUE(WaitForStatus("key-1", lost));
  ASSERT_TRUE(WaitFor("key-1", keys::IsDetail, 60s, 3));
  const auto sent = Sent("key-1");
  const auto status =
      std::find_if(sent.begin(), sent.end(), [&](const HostMessage& m) { return keys::IsStatus(m, lost); });
  ASSERT_NE(status, sent.end());
  ASSERT_NE(std::next(status), sent.end());
  EXPECT_TRUE(keys::IsDetail(*std::next(status))) << std::next(status)->text;
  // Why, in words the page can translate, and when the countdown's first attempt comes.
  EXPECT_EQ(std::next(status)->json["payload"]["detail"], "the stream broke off \u00B7 next try in 5 s");
  // The paced reconnect attempts that follow find nobody at the camera's address.
  EXPECT_TRUE(WaitFor("key-1", [](const HostMessage& m) {
    return IsDetail(m, "Connection refused \u00B7 next try in 5 s");
  })) << Joined(keys::DetailLines(Sent("key-1")));
}

TEST_F(InspectorLines, AnOpenedSettingsPageGetsTheKeysLastLinesAgain) {
  // Refused credentials are not tried again, so the key's lines stay as they are.
  auto unauthorized = RefusingCamera("401 Unauthorized");
  Appear("key", "http://admin:s3cretPW@127.0.0.1:" + std::to_string(unauthorized.Port()) + "/video.mjpg");
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsDetail(m, "401 Unauthorized"); }));
  WaitUntilEventsHandled();
  const std::size_t before = CountSent("key");

  host.PropertyInspectorDidAppear("key");
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return keys::IsStatus(m, kOpenFailed); }, 60s, 2));
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) { return IsDetail(m, "401 Unauthorized"); }, 60s, 2));
  const auto sent = Sent("key");
  ASSERT_EQ(sent.size(), before + 2);
  for (std::size_t i = before; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].json["action"], "error");
    EXPECT_EQ(sent[i].Event(), "sendToPropertyInspector");
  }

  // Keys without lines, keys that are gone, and the host's other events get nothing.
  host.WillAppear("idle", json::object());
  Appear("gone", "http://127.0.0.1:9/refused");
  ASSERT_TRUE(WaitForStatus("gone", kOpenFailed));
  host.WillDisappear("gone");
  WaitUntilEventsHandled();
  const std::size_t gone = CountSent("gone");
  for (const char* context : {"idle", "gone", "never-seen"}) host.PropertyInspectorDidAppear(context);
  for (const char* event : {"propertyInspectorDidDisappear", "titleParametersDidChange", "PropertyInspectorDidAppear"})
    host.Send({{"action", HostSimulator::kAction}, {"context", "key"}, {"event", event}, {"payload", json::object()}});
  WaitUntilEventsHandled();
  EXPECT_EQ(CountSent("idle"), 0u);
  EXPECT_EQ(CountSent("gone"), gone);
  EXPECT_EQ(CountSent("never-seen"), 0u);
  EXPECT_EQ(CountSent("key"), before + 2);
}

TEST_F(InspectorLines, APageOpenedDuringAWaitIsToldTheTimeLeft) {
  const std::string waiting = "Connection refused \u00B7 next try in 5 s";
  Appear("key", "http://127.0.0.1:9/refused");
  ASSERT_TRUE(WaitFor("key", [&](const HostMessage& m) { return IsDetail(m, waiting); }));
  std::this_thread::sleep_for(2s);

  const std::size_t before = CountSent("key");
  const int details = static_cast<int>(keys::DetailLines(Sent("key")).size());
  host.PropertyInspectorDidAppear("key");
  ASSERT_TRUE(WaitFor("key", keys::IsDetail, 60s, details + 1));
  const auto sent = Sent("key");
  const auto replayed = std::vector<HostMessage>(sent.begin() + static_cast<long>(before), sent.end());
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_TRUE(keys::IsStatus(replayed[0], kOpenFailed)) << replayed[0].text;
  const std::string detail = replayed[1].json["payload"]["detail"];
  const std::string prefix = "Connection refused \u00B7 next try in ";
  ASSERT_EQ(detail.rfind(prefix, 0), 0u) << detail;
  const int left = std::stoi(detail.substr(prefix.size()));
  EXPECT_TRUE(left >= 1 && left <= 3) << detail;
  EXPECT_EQ(detail.substr(detail.size() - 2), " s");
}
