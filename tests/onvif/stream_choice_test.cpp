#include "onvif/camera_address.h"
#include "onvif/camera_client.h"
#include "onvif/stream_profiles.h"

#include <gtest/gtest.h>

namespace {

using onvif::PictureNeed;
using onvif::StreamProfile;

StreamProfile P(const char* token, int width, int height, const char* codec = "H264") {
  StreamProfile p;
  p.token = token;
  p.width = width;
  p.height = height;
  p.codec = codec;
  return p;
}

TEST(ProfileChoice, TheSmallestThatFillsTheKeys) {
  const std::vector<StreamProfile> camera = {P("main", 1920, 1080), P("sub", 640, 360), P("third", 320, 180)};
  struct Case {
    const char* what;
    std::vector<StreamProfile> profiles;
    PictureNeed need;
    const char* chosen;
  };
  const Case cases[] = {
      {"a 72-pixel key at zoom 1", camera, {72, 72}, "third"},
      {"a 72-pixel key at zoom 4 needs 288", camera, {288, 288}, "sub"},
      {"an XL key (96) at zoom 4 needs 384", camera, {384, 384}, "main"},
      {"exactly the need fills it", camera, {360, 360}, "sub"},
      {"a 5 x 3 block of 72-pixel keys needs 360 x 216", camera, {360, 216}, "sub"},
      {"a 8 x 4 block of 96-pixel keys needs 768 x 384", camera, {768, 384}, "main"},
      {"a dial's 200 x 100 part of the strip at zoom 1", camera, {200, 100}, "third"},
      {"a dial at zoom 3 needs 600 x 300", camera, {600, 300}, "sub"},
      {"4 dials across the strip need 800 x 100: wider than the sub stream", camera, {800, 100}, "main"},
      {"none large enough: the largest", camera, {4000, 4000}, "main"},
      {"no need: the smallest", camera, {0, 0}, "third"},
      {"at equal size H.264 before H.265 before JPEG",
       {P("jpeg", 640, 360, "JPEG"), P("h265", 640, 360, "H265"), P("h264", 640, 360, "H264")}, {72, 72}, "h264"},
      {"at equal size H.265 before JPEG", {P("jpeg", 640, 360, "JPEG"), P("h265", 640, 360, "H265")}, {72, 72},
       "h265"},
      {"the largest, at equal size the cheapest",
       {P("jpeg", 640, 360, "JPEG"), P("h264", 640, 360, "H264"), P("small", 320, 180)}, {999, 999}, "h264"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<StreamProfile> chosen = onvif::ChooseProfile(c.profiles, c.need);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->token, c.chosen);
  }
  EXPECT_FALSE(onvif::ChooseProfile({}, {72, 72}).has_value());
}

TEST(CameraAddresses, ReadsEveryPart) {
  struct Case {
    std::string text;
    bool valid;
    std::string user, password, host;
    int port;
    std::string path, profile;
  };
  const Case cases[] = {
      {"onvif://192.168.1.20", true, "", "", "192.168.1.20", 80, "/onvif/device_service", ""},
      {"  onvif://cam.local:8000/onvif/device_service?profile=Profile_2 ", true, "", "", "cam.local", 8000,
       "/onvif/device_service", "Profile_2"},
      {"onvif://admin:p%40ss%3Aw@10.0.0.5:2020/dev?profile=sub%201", true, "admin", "p@ss:w", "10.0.0.5", 2020, "/dev",
       "sub 1"},
      {"onvif://admin:p@ss@10.0.0.5", true, "admin", "p@ss", "10.0.0.5", 80, "/onvif/device_service", ""},
      {"ONVIF://[fe80::1]:8899", true, "", "", "fe80::1", 8899, "/onvif/device_service", ""},
      {"onvif://", false, "", "", "", 0, "", ""},
      {"onvif://host:99999", false, "", "", "", 0, "", ""},
      {"onvif://host:80x", false, "", "", "", 0, "", ""},
      {"rtsp://host/stream", false, "", "", "", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<onvif::CameraAddress> address = onvif::ReadCameraAddress(c.text);
    ASSERT_EQ(address.has_value(), c.valid);
    if (!address) continue;
    EXPECT_EQ(address->user, c.user);
    EXPECT_EQ(address->password, c.password);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->path, c.path);
    EXPECT_EQ(address->profile, c.profile);
    // What goes back to the page never carries the credentials.
    EXPECT_EQ(address->Shown(true).find('@'), std::string::npos);
  }
}

TEST(CameraAddresses, StreamAddressesGetTheCamerasHostAndTheCredentials) {
  const onvif::CameraAddress camera = *onvif::ReadCameraAddress("onvif://ad%20min:p%40ss@192.168.1.20:8000");
  const onvif::CameraAddress anonymous = *onvif::ReadCameraAddress("onvif://192.168.1.20");
  struct Case {
    const char* what;
    const onvif::CameraAddress& camera;
    std::string uri;
    std::string fixed;
  };
  const Case cases[] = {
      {"its own address: credentials added", camera, "rtsp://192.168.1.20:554/Streaming/Channels/102",
       "rtsp://ad%20min:p%40ss@192.168.1.20:554/Streaming/Channels/102"},
      {"0.0.0.0", camera, "rtsp://0.0.0.0:554/ch1", "rtsp://ad%20min:p%40ss@192.168.1.20:554/ch1"},
      {"a loopback host", camera, "rtsp://127.0.0.1/ch1?a=1&amp;b=2", "rtsp://ad%20min:p%40ss@192.168.1.20/ch1?a=1&b=2"},
      {"no host", camera, "rtsp://:554/ch1", "rtsp://ad%20min:p%40ss@192.168.1.20:554/ch1"},
      {"credentials of its own are kept", camera, "rtsp://u:v@10.0.0.9/ch1", "rtsp://u:v@10.0.0.9/ch1"},
      {"another host is kept", camera, "rtsp://10.0.0.9:554/ch1", "rtsp://ad%20min:p%40ss@10.0.0.9:554/ch1"},
      {"no user: nothing added", anonymous, "rtsp://0.0.0.0/ch1", "rtsp://192.168.1.20/ch1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(onvif::FixedStreamUri(c.uri, c.camera), c.fixed);
  }
}

}  // namespace
