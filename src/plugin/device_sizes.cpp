/*
 * Gives the side, in pixels, of a key picture for each host device type.
 */
#include "plugin/device_sizes.h"

#include "video/key_size.h"

namespace {

// The host's device types.
enum DeviceType {
  kStreamDeck = 0,
  kStreamDeckMini = 1,
  kStreamDeckXL = 2,
  kStreamDeckMobile = 3,
  kStreamDeckPlus = 7,
  kStreamDeckNeo = 9,
  kVirtualStreamDeck = 11,
};

// On-screen decks show their keys on high-density screens.
constexpr int kOnScreenKeySide = 144;

}  // namespace

int KeySideForDeviceType(int type) {
  switch (type) {
    case kStreamDeckMini: return 80;
    case kStreamDeckXL: return 96;
    case kStreamDeckPlus: return 120;
    case kStreamDeckNeo: return 96;
    case kStreamDeckMobile:
    case kVirtualStreamDeck: return kOnScreenKeySide;
    // The standard deck and any type not listed get kKeyImageSide.
    case kStreamDeck:
    default: return kKeyImageSide;
  }
}
