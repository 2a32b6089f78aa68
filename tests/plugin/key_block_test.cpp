// Keys that span their camera together show one continuous picture: the block
// of their places laid over the largest centred part of the picture with the
// block's proportions, each key its own square cell.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "key_pictures.h"

#include <memory>
#include <sstream>

using camera::MjpegCameraServer;
using nlohmann::json;

namespace {

using keys::kBlue;
using keys::kGreen;
using keys::kRed;
using keys::kYellow;

// One key of a block: where it sits and the quadrant colours its cell shows.
struct BlockKey {
  const char* context;
  KeyCoordinates at;
  keys::Quadrants shows;
  // Off: the key sits among the block's keys but shows its own window.
  bool spans = true;
};

// The four-colour picture's quadrants meet in its middle; a cell that
// straddles the middle line shows both sides.
const keys::Quadrants kLeftHalf = {kRed, kRed, kBlue, kBlue};
const keys::Quadrants kRightHalf = {kGreen, kGreen, kYellow, kYellow};
const keys::Quadrants kTopHalf = {kRed, kGreen, kRed, kGreen};
const keys::Quadrants kBottomHalf = {kBlue, kYellow, kBlue, kYellow};
const keys::Quadrants kWhole = {kRed, kGreen, kBlue, kYellow};
const keys::Quadrants kAllRed = {kRed, kRed, kRed, kRed};
const keys::Quadrants kAllGreen = {kGreen, kGreen, kGreen, kGreen};
const keys::Quadrants kAllBlue = {kBlue, kBlue, kBlue, kBlue};
const keys::Quadrants kAllYellow = {kYellow, kYellow, kYellow, kYellow};

std::unique_ptr<MjpegCameraServer> QuadrantCamera(int width, int height) {
  return std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(width, height),
                                             MjpegCameraServer::Options::Rate(10));
}

json Spanning(bool spans) {
  // The zoom is the block's to set: a key's own must not show.
  return spans ? json{{"span", "1"}, {"zoom", "5"}, {"x", "100"}} : json{{"zoom", "1"}};
}

std::string Quadrants(const std::optional<camera::Picture>& picture) {
  if (!picture) return "no camera picture";
  std::ostringstream out;
  for (const camera::Rgb& colour : camera::SampleQuadrants(*picture)) out << colour << " ";
  return out.str();
}

}  // namespace

class KeyBlock : public CameraKey {
protected:
  void AppearAll(const std::vector<BlockKey>& keys, const std::string& url, const std::string& device) {
    for (const BlockKey& key : keys) host.WillAppear(key.context, WithUrl(Spanning(key.spans), url), device, key.at);
  }

  static json WithUrl(json settings, const std::string& url) {
    settings["ipcam_url"] = url;
    return settings;
  }

  // Each key comes to show what it should; blocks fill as their keys appear,
  // so earlier pictures may show a smaller block.
  void ExpectShown(const std::vector<BlockKey>& keys) {
    for (const BlockKey& key : keys) {
      SCOPED_TRACE(key.context);
      const bool shown = WaitFor(key.context, [&](const HostMessage& m) {
        if (!keys::IsCameraImage(m)) return false;
        const auto picture = camera::DecodeImageDataUrl(m.json["payload"]["image"].get<std::string>());
        return picture && keys::Shows(*picture, key.shows);
      });
      EXPECT_TRUE(shown) << Joined(Summary(key.context)) << "\nlast picture's quadrants: " << Quadrants(keys::LastPicture(Sent(key.context)));
    }
  }
};

TEST_F(KeyBlock, EachKeyShowsItsCellOfTheBlockAndMissingKeysLeaveGaps) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<BlockKey> keys;
  };
  // 480 x 360 is wider than a 2 x 2 block and narrower than a 3 x 1 one;
  // a 3 x 2 block takes the full height of 384 x 216.
  const Case cases[] = {
      {"3 x 1 across the width",
       480,
       360,
       {{"row-left", {0, 0}, kLeftHalf}, {"row-middle", {1, 0}, kWhole}, {"row-right", {2, 0}, kRightHalf}}},
      {"2 x 2 over the full height",
       480,
       360,
       {{"square-tl", {3, 1}, kAllRed},
        {"square-tr", {4, 1}, kAllGreen},
        {"square-bl", {3, 2}, kAllBlue},
        {"square-br", {4, 2}, kAllYellow}}},
      {"3 x 2 over the full height of 16:9",
       384,
       216,
       {{"wide-00", {0, 0}, kAllRed},
        {"wide-10", {1, 0}, kTopHalf},
        {"wide-20", {2, 0}, kAllGreen},
        {"wide-01", {0, 1}, kAllBlue},
        {"wide-11", {1, 1}, kBottomHalf},
        {"wide-21", {2, 1}, kAllYellow}}},
      {"3 x 2 with a key in its middle that does not span",
       384,
       216,
       {{"gap-00", {0, 0}, kAllRed},
        {"gap-10", {1, 0}, kWhole, false},
        {"gap-20", {2, 0}, kAllGreen},
        {"gap-01", {0, 1}, kAllBlue},
        {"gap-21", {2, 1}, kAllYellow}}},
      {"3 x 2 without its middle keys",
       384,
       216,
       {{"hole-00", {0, 0}, kAllRed}, {"hole-20", {2, 0}, kAllGreen}, {"hole-01", {0, 1}, kAllBlue}, {"hole-21", {2, 1}, kAllYellow}}},
  };
  std::vector<std::unique_ptr<MjpegCameraServer>> cameras;
  for (const Case& c : cases) {
    cameras.push_back(QuadrantCamera(c.width, c.height));
    // A device per case: blocks form per device.
    AppearAll(c.keys, cameras.back()->Url(), std::string("DEVICE-") + c.what);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectShown(c.keys);
  }
}

TEST_F(KeyBlock, TheBlockFitsItselfAgainAsKeysLeaveAppearMoveOrStopSpanning) {
  const auto camera = QuadrantCamera(480, 360);
  const std::vector<BlockKey> row = {
      {"left", {0, 0}, kLeftHalf}, {"middle", {1, 0}, kWhole}, {"right", {2, 0}, kRightHalf}};
  AppearAll(row, camera->Url(), HostSimulator::kDevice);
  ExpectShown(row);

  // Each step waits for pictures sent after it.
  // Two keys left: a 2 x 1 block, its halves split at the picture's middle.
  host.TakeMessages();
  host.WillDisappear("right");
  ExpectShown({{"left", {0, 0}, kLeftHalf}, {"middle", {1, 0}, kRightHalf}});

  host.TakeMessages();
  host.WillAppear("right", WithUrl(Spanning(true), camera->Url()), HostSimulator::kDevice, {2, 0});
  ExpectShown(row);

  // Moved under the first key: a 2 x 2 block with a gap at its bottom right.
  host.TakeMessages();
  host.WillDisappear("right");
  host.WillAppear("right", WithUrl(Spanning(true), camera->Url()), HostSimulator::kDevice, {0, 1});
  ExpectShown({{"left", {0, 0}, kAllRed}, {"middle", {1, 0}, kAllGreen}, {"right", {0, 1}, kAllBlue}});

  // Off again: the key shows its own window, the others close up.
  host.TakeMessages();
  host.SendToPlugin("right", json{{"span", "0"}, {"zoom", "1"}, {"x", "0"}});
  ExpectShown({{"left", {0, 0}, kLeftHalf}, {"middle", {1, 0}, kRightHalf}, {"right", {0, 1}, kWhole}});
}

TEST_F(KeyBlock, OneCameraSpansABlockOnEachOfTwoDevices) {
  const auto camera = QuadrantCamera(480, 360);
  const std::vector<BlockKey> across = {{"across-0", {0, 0}, kLeftHalf}, {"across-1", {1, 0}, kRightHalf}};
  const std::vector<BlockKey> down = {{"down-0", {0, 0}, kTopHalf}, {"down-1", {0, 1}, kBottomHalf}};
  AppearAll(across, camera->Url(), "DEVICE-ACROSS");
  AppearAll(down, camera->Url(), "DEVICE-DOWN");
  ExpectShown(across);
  ExpectShown(down);
}
