// The camera calls against the test ONVIF camera program on loopback: its
// clock, its services, its profiles and their stream addresses, with each way
// cameras check a user.

#include "fixtures/camera/onvif_camera.h"
#include "onvif/camera_client.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using camera::OnvifCamera;
using onvif::Failure;

constexpr char kPassword[] = "pa ss@word";

OnvifCamera::Options Camera() {
  OnvifCamera::Options options;
  options.user = "admin";
  options.password = kPassword;
  options.innerHost = "10.250.0.9";
  // Nothing listens at these: only the addresses are compared.
  options.profiles = {{"main_0", "mainStream", 1920, 1080, "H264", "rtsp://0.0.0.0:8554/main"},
                      {"sub_1", "subStream", 640, 360, "H264", "rtsp://127.0.0.1:8554/sub?a=1&b=2"}};
  return options;
}

onvif::CameraAddress AddressOf(const std::string& text) { return *onvif::ReadCameraAddress(text); }

TEST(CameraClient, ResolvesTheStreamWithEveryWayOfCheckingTheUser) {
  struct Case {
    const char* what;
    bool httpDigest;
    bool getServices;
    std::chrono::seconds clockOffset;
    onvif::PictureNeed need;
    std::string uri;
  };
  const Case cases[] = {
      {"WS-UsernameToken, a small key", false, true, std::chrono::seconds{0}, {72, 72},
       "rtsp://admin:pa%20ss%40word@127.0.0.1:8554/sub?a=1&b=2"},
      {"WS-UsernameToken, a camera clock two hours ahead", false, true, std::chrono::seconds{7200}, {72, 72},
       "rtsp://admin:pa%20ss%40word@127.0.0.1:8554/sub?a=1&b=2"},
      {"WS-UsernameToken, a camera clock three hours behind", false, true, std::chrono::seconds{-10800}, {72, 72},
       "rtsp://admin:pa%20ss%40word@127.0.0.1:8554/sub?a=1&b=2"},
      {"HTTP Digest, no GetServices, a large block", true, false, std::chrono::seconds{0}, {720, 480},
       "rtsp://admin:pa%20ss%40word@127.0.0.1:8554/main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnvifCamera::Options options = Camera();
    options.httpDigest = c.httpDigest;
    options.getServices = c.getServices;
    options.clockOffset = c.clockOffset;
    OnvifCamera camera(options);
    const onvif::ResolvedStream resolved = onvif::ResolveStream(AddressOf(camera.Address()), c.need);
    EXPECT_EQ(resolved.failure.kind, Failure::Kind::kNone) << camera.Log();
    EXPECT_EQ(resolved.url, c.uri) << camera.Log();
    EXPECT_EQ(camera.Calls("GetCapabilities"), c.getServices ? 0 : 1);
  }
}

TEST(CameraClient, RemembersWhatACameraAskedFor) {
  OnvifCamera::Options options = Camera();
  options.httpDigest = true;
  OnvifCamera camera(options);
  const onvif::CameraAddress address = AddressOf(camera.Address());
  ASSERT_EQ(onvif::ResolveStream(address, {72, 72}).failure.kind, Failure::Kind::kNone) << camera.Log();
  const int refusals = camera.Refusals();
  // The next open answers the camera's challenge from the start.
  ASSERT_EQ(onvif::ResolveStream(address, {72, 72}).failure.kind, Failure::Kind::kNone) << camera.Log();
  EXPECT_EQ(camera.Refusals(), refusals) << camera.Log();
}

TEST(CameraClient, NamesWhatWentWrong) {
  OnvifCamera camera(Camera());
  int gonePort = 0;
  {
    OnvifCamera gone(Camera());
    gonePort = gone.Port();
  }
  const std::string base = "onvif://admin:" + std::string("pa%20ss%40word") + "@127.0.0.1:";
  struct Case {
    const char* what;
    std::string address;
    Failure::Kind kind;
    std::string detail;
  };
  const Case cases[] = {
      {"a wrong password", "onvif://admin:nope@127.0.0.1:" + std::to_string(camera.Port()), Failure::Kind::kRefused, ""},
      {"no user at all", "onvif://127.0.0.1:" + std::to_string(camera.Port()), Failure::Kind::kRefused, ""},
      {"nothing listening", base + std::to_string(gonePort), Failure::Kind::kNoAnswer, ""},
      {"a path that is no device service", base + std::to_string(camera.Port()) + "/index.html",
       Failure::Kind::kNoAnswer, ""},
      {"a profile the camera does not have", base + std::to_string(camera.Port()) + "?profile=third_2",
       Failure::Kind::kNoProfile, "third_2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const onvif::ResolvedStream resolved = onvif::ResolveStream(AddressOf(c.address), {72, 72});
    EXPECT_EQ(resolved.failure.kind, c.kind) << camera.Log();
    EXPECT_TRUE(resolved.url.empty());
    if (!c.detail.empty()) {
      EXPECT_EQ(resolved.failure.detail, c.detail);
    }
  }
}

TEST(CameraClient, GivesUpAtOnceWhenAsked) {
  OnvifCamera camera(Camera());
  const auto start = std::chrono::steady_clock::now();
  const onvif::ResolvedStream resolved =
      onvif::ResolveStream(AddressOf(camera.Address()), {72, 72}, [] { return true; });
  EXPECT_EQ(resolved.failure.kind, Failure::Kind::kCancelled);
  // A generous bound: far below the call's own 8 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
}

}  // namespace
