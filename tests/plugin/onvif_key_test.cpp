// Keys on onvif:// addresses, through the executable: the camera is asked for
// its profiles at every open, and the stream that fits the key is streamed.

#include "camera_key.h"
#include "fixtures/camera/onvif_camera.h"
#include "fixtures/camera/rtsp_camera.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using camera::OnvifCamera;
using camera::RtspCamera;

constexpr char kUser[] = "admin";
// Characters that need percent-encoding in the address, and a password that must never be shown.
constexpr char kPassword[] = "s3cr:t@pw";

// Two real streams of different sizes: the camera's main and sub stream.
struct Streams {
  std::unique_ptr<RtspCamera> main;
  std::unique_ptr<RtspCamera> sub;
  // Builds the two streams once. Profiles() reads their ports, so a Streams object must outlive
  // every camera made from its profiles.
  Streams() {
    RtspCamera::Options big;
    big.width = 640;
    big.height = 480;
    main = std::make_unique<RtspCamera>(big);
    RtspCamera::Options small;
    small.width = 160;
    small.height = 120;
    sub = std::make_unique<RtspCamera>(small);
  }
  // The sizes listed match the sizes each RtspCamera was built with, so choosing a profile by size
  // picks a stream of that real size.
  std::vector<OnvifCamera::Profile> Profiles() const {
    // The camera names its streams with a host keycam does not take, and
    // leaves out the credentials.
    return {{"main_0", "mainStream", 640, 480, "H264", "rtsp://0.0.0.0:" + std::to_string(main->Port()) + "/cam"},
            {"sub_1", "subStream", 160, 120, "H264", "rtsp://127.0.0.1:" + std::to_string(sub->Port()) + "/cam"}};
  }
};

// Prefix test on a detail message's text. compare(0, n, start) is 0 only when the detail begins
// with start; a shorter detail never matches.
bool IsDetailStarting(const HostMessage& m, const std::string& start) {
  if (!keys::IsDetail(m)) return false;
  const std::string detail = m.json["payload"]["detail"];
  return detail.compare(0, start.size(), start) == 0;
}

// Unlike IsDetailStarting, this matches the part anywhere in the detail text, so two parts can be
// checked on one message in either order.
bool IsDetailHolding(const HostMessage& m, const std::string& part) {
  return keys::IsDetail(m) && m.json["payload"]["detail"].get<std::string>().find(part) != std::string::npos;
}

// All tests of the suite share one Streams, made in SetUpTestSuite and deleted in
// TearDownTestSuite. Each test builds its own OnvifCamera from CameraOptions.
class OnvifKey : public CameraKey {
protected:
  static void SetUpTestSuite() { streams = new Streams(); }
  static void TearDownTestSuite() {
    delete streams;
    streams = nullptr;
  }

  // A camera that takes kUser and kPassword and offers both profiles; callers change fields of the
  // copy before building a camera.
  OnvifCamera::Options CameraOptions() const {
    OnvifCamera::Options options;
    options.user = kUser;
    options.password = kPassword;
    options.profiles = streams->Profiles();
    return options;
  }

  // Searches for "s3cr", the password's first four characters, in the context's messages and in
  // the plugin's stdout and stderr. These characters are unreserved in URLs, so a percent-encoded
  // copy of the password would still contain them.
  void ExpectNoPassword(const std::string& context) {
    for (const HostMessage& m : Sent(context)) EXPECT_EQ(m.text.find("s3cr"), std::string::npos) << m.text;
    EXPECT_EQ(host.Plugin().Stdout().find("s3cr"), std::string::npos);
    EXPECT_EQ(host.Plugin().Stderr().find("s3cr"), std::string::npos);
  }

  static Streams* streams;
};

Streams* OnvifKey::streams = nullptr;

TEST_F(OnvifKey, StreamsTheProfileThatFitsTheKey) {
  struct Case {
    const char* what;
    const char* zoom;  // as the settings page sends it
    std::string profile;  // in the address; empty: chosen automatically
    bool httpDigest;
    bool getServices;
    std::chrono::seconds clockOffset;
    const char* streamed;  // the start of the stream line
  };
  const Case cases[] = {
      {"automatic at zoom 1: the sub stream fills a 72-pixel key", "1", "", false, true, std::chrono::seconds{0},
       "160 \u00D7 120"},
      {"automatic at zoom 4: a 288-pixel window needs the main stream", "4", "", false, true, std::chrono::seconds{0},
       "640 \u00D7 480"},
      {"an explicit profile wins over the automatic choice", "1", "main_0", false, true, std::chrono::seconds{0},
       "640 \u00D7 480"},
      {"HTTP Digest, and GetCapabilities where GetServices is refused", "1", "", true, false, std::chrono::seconds{0},
       "160 \u00D7 120"},
      {"a camera clock two hours ahead", "1", "", false, true, std::chrono::seconds{7200}, "160 \u00D7 120"},
  };
  // Numbers the contexts key-1 to key-5, so each case has a fresh key whose messages are kept
  // apart from earlier cases.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnvifCamera::Options options = CameraOptions();
    options.httpDigest = c.httpDigest;
    options.getServices = c.getServices;
    options.clockOffset = c.clockOffset;
    options.innerHost = "10.250.0.9";  // its service addresses name an inner host
    OnvifCamera camera(options);
    const std::string context = "key-" + std::to_string(++n);
    std::string address = camera.Address();
    // The profile query is added only when a case names one; otherwise the plugin picks the stream
    // by the key's zoom.
    if (!c.profile.empty()) address += "?profile=" + c.profile;
    Appear(context, address, {{"zoom", c.zoom}});
    // First the camera is queried, then a detail line starts with the chosen stream's size, for
    // example "160 × 120" at zoom 1.
    EXPECT_TRUE(WaitFor(context, [](const HostMessage& m) {
      return IsDetailStarting(m, "Asking the camera for its stream");
    }));
    EXPECT_TRUE(WaitFor(context, [&](const HostMessage& m) { return IsDetailStarting(m, c.streamed); }))
        << Joined(keys::DetailLines(Sent(context))) << "\n" << camera.Log();
    EXPECT_TRUE(WaitForCameraImages(context));
    ExpectNoPassword(context);
    // The key is removed before this case's camera goes out of scope at the end of the iteration.
    host.WillDisappear(context);
  }
}

TEST_F(OnvifKey, AWrongPasswordIsToldAndNotTriedAgain) {
  OnvifCamera camera(CameraOptions());
  std::string address = camera.Address();
  // Overwrites the password's first four characters and keeps the rest of the address as it was.
  address.replace(address.find("s3cr"), 4, "wrong");
  Appear("key", address);
  ASSERT_TRUE(WaitFor("key", [](const HostMessage& m) {
    return keys::IsDetail(m) && m.json["payload"]["detail"] == "the camera refused the user or password";
  })) << Joined(keys::DetailLines(Sent("key")));
  // Calls are counted only after the refusal has been shown. If the count is unchanged three
  // seconds later, no retry was made on its own.
  const int calls = camera.Calls();
  // Cameras lock an account after a few failed logins: nothing more is tried by itself.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(camera.Calls(), calls) << camera.Log();
  EXPECT_LE(camera.Refusals(), 2) << camera.Log();
}

TEST_F(OnvifKey, ACameraWithoutAnAnswerGetsTheCountdown) {
  // A port that was free a moment ago: nothing answers there.
  int port = 0;
  {
    // The camera takes a port and is destroyed at the end of the block, which leaves a port where
    // nothing listens.
    OnvifCamera gone(CameraOptions());
    port = gone.Port();
  }
  const std::string hostPort = "127.0.0.1:" + std::to_string(port);
  Appear("key", "onvif://" + std::string(kUser) + ":pw@" + hostPort);
  ASSERT_TRUE(WaitFor("key", [&](const HostMessage& m) {
    // Both parts must be in one detail message: the address that gave no answer and the countdown
    // to the next try.
    return IsDetailHolding(m, "no ONVIF answer at " + hostPort) && IsDetailHolding(m, "next try in");
  })) << Joined(keys::DetailLines(Sent("key")));
  EXPECT_TRUE(WaitFor("key", keys::IsErrorImage));
}

TEST_F(OnvifKey, AProfileTheCameraNoLongerHasIsNamed) {
  OnvifCamera camera(CameraOptions());
  // gone_7 is not among the profiles the camera offers.
  Appear("key", camera.Address() + "?profile=gone_7");
  EXPECT_TRUE(WaitFor("key", [](const HostMessage& m) {
    return keys::IsDetail(m) && m.json["payload"]["detail"] == "the camera has no profile gone_7";
  })) << Joined(keys::DetailLines(Sent("key")));
}

}  // namespace

namespace {

// The plugin's answer to a stream listing request: an inspector message whose payload has a
// camera_streams key.
bool IsStreamsAnswer(const HostMessage& m) {
  return m.Event() == "sendToPropertyInspector" && m.json["payload"].contains("camera_streams");
}

TEST_F(OnvifKey, ListsACamerasStreamsForItsPageWithoutCredentials) {
  OnvifCamera camera(CameraOptions());
  // The expected answers name the camera by this address. Each stream url is this address plus its
  // profile query.
  const std::string shown = camera.Address(false);
  std::string wrong = camera.Address();
  wrong.replace(wrong.find("s3cr"), 4, "wrong");
  struct Case {
    const char* what;
    std::string address;
    nlohmann::json answer;
  };
  const Case cases[] = {
      {"the streams of a camera that takes the user",
       camera.Address(),
       {{"address", shown},
        {"streams",
         {{{"url", shown + "?profile=main_0"}, {"name", "mainStream"}, {"width", 640}, {"height", 480}, {"codec", "H264"}},
          {{"url", shown + "?profile=sub_1"}, {"name", "subStream"}, {"width", 160}, {"height", 120}, {"codec", "H264"}}}}}},
      {"a wrong password", wrong,
       {{"address", shown}, {"streams", nlohmann::json::array()}, {"error", "the camera refused the user or password"}}},
  };
  // The page needs a record before the plugin writes anything for it.
  host.WillAppear("page", nlohmann::json::object());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.SendToPlugin("page", {{"camera_streams", {{"address", c.address}}}});
    // n counts answers over all cases, so the second case waits for the second answer, not the
    // first.
    ASSERT_TRUE(WaitFor("page", IsStreamsAnswer, 30s, ++n)) << camera.Log();
    std::vector<HostMessage> answers;
    for (const HostMessage& m : Sent("page"))
      if (IsStreamsAnswer(m)) answers.push_back(m);
    // Only the newest answer is compared, and it is compared whole. For the wrong password it is
    // an empty stream list with the error.
    EXPECT_EQ(answers.back().json["payload"]["camera_streams"], c.answer);
  }
  ExpectNoPassword("page");
}

}  // namespace
