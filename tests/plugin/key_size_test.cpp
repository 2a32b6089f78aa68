// Each key's camera picture comes at its device's own key size: announced in
// the host's "-info", or by "deviceDidConnect" later; a device the host never
// named, or has taken back, gets the standard 72.

#include "camera_key.h"
#include "key_pictures.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"

using camera::MjpegCameraServer;
using nlohmann::json;

namespace {

// Six devices with distinct ids and type numbers go into the host's info; the sizes expected for
// each type come from the cases below, and the ids DECK-MINI and DECK-GHOST are deliberately left
// out.
HostSimulator::Options WithDevices() {
  HostSimulator::Options options;
  json devices = json::array();
  for (const auto& [id, type] : {std::pair<const char*, int>{"DECK-STANDARD", 0}, {"DECK-XL", 2}, {"DECK-PLUS", 7},
                                 {"DECK-NEO", 9}, {"DECK-VIRTUAL", 11}, {"DECK-CORSAIR", 4}})
    devices.push_back({{"id", id}, {"name", id}, {"size", {{"columns", 5}, {"rows", 3}}}, {"type", type}});
  options.info = json{{"application", {{"language", "en"}, {"platform", "linux"}, {"version", "6.5"}}},
                      {"devices", devices}}
                     .dump();
  return options;
}

// Only camera images count, and only when they decode to a square of exactly the given side.
bool IsPictureOfSide(const HostMessage& m, int side) {
  if (!keys::IsCameraImage(m)) return false;
  const auto picture = camera::DecodeImageDataUrl(m.json["payload"]["image"].get<std::string>());
  return picture && picture->width == side && picture->height == side;
}

}  // namespace

class KeySizes : public CameraKey {
protected:
  // The device list is passed to the base fixture at construction, before any key appears.
  KeySizes() : CameraKey(WithDevices()) {}
};

// The expected sides are 72 for type 0, 96 for 2 and 9, 120 for 7 and 144 for 11, and 72 for type
// 4 and for a device never announced.
TEST_F(KeySizes, EachKeyGetsPicturesAtItsDevicesKeySize) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(320, 240), {});
  // The bottom right quadrant, yellow, on every key.
  const json crop = {{"ipcam_url", camera.Url()}, {"zoom", "2"}, {"x", "100"}, {"y", "100"}};
  struct Case {
    const char* key;
    const char* device;
    int side;
  } const cases[] = {
      {"standard", "DECK-STANDARD", 72}, {"xl", "DECK-XL", 96},       {"plus", "DECK-PLUS", 120},
      {"neo", "DECK-NEO", 96},           {"on screen", "DECK-VIRTUAL", 144},
      {"other kind", "DECK-CORSAIR", 72}, {"never announced", "DECK-GHOST", 72},
  };
  // The third argument names the device each key sits on; all keys appear before any wait.
  for (const Case& c : cases) host.WillAppear(c.key, crop, c.device);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(WaitFor(c.key, [&](const HostMessage& m) { return IsPictureOfSide(m, c.side); }))
        << Joined(Summary(c.key));
    // The zoom 2 crop at (100, 100) should leave only yellow at every size, so the scaling is
    // checked as well as the side.
    EXPECT_TRUE(keys::ShowsOnly(keys::LastPicture(Sent(c.key)), keys::kYellow));
  }
}

TEST_F(KeySizes, DevicesThatComeAndGoChangeTheSizeFromTheNextPicture) {
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(320, 240), {});
  const json settings = {{"ipcam_url", camera.Url()}};
  // DECK-MINI is absent from the info, so its first pictures are expected at 72.
  host.WillAppear("mini", settings, "DECK-MINI");
  host.WillAppear("xl", settings, "DECK-XL");
  ASSERT_TRUE(WaitFor("mini", [](const HostMessage& m) { return IsPictureOfSide(m, 72); }));
  ASSERT_TRUE(WaitFor("xl", [](const HostMessage& m) { return IsPictureOfSide(m, 96); }));

  // A Mini plugged in later, and the XL taken away.
  host.DeviceDidConnect("DECK-MINI", 1);
  host.DeviceDidDisconnect("DECK-XL");
  // After the connect with type 1 the mini's pictures are expected at 80, and the disconnected XL
  // falls back to 72.
  EXPECT_TRUE(WaitFor("mini", [](const HostMessage& m) { return IsPictureOfSide(m, 80); }));
  EXPECT_TRUE(WaitFor("xl", [](const HostMessage& m) { return IsPictureOfSide(m, 72); }));
  // With no crop settings, the resized picture must still show all four quadrants in place.
  EXPECT_TRUE(keys::Shows(*keys::LastPicture(Sent("mini")), {keys::kRed, keys::kGreen, keys::kBlue, keys::kYellow}));
}
