#include "deck/device_kinds.h"

namespace deck {

namespace {

// Types from the host's DeviceType; grids, key sizes and dials from the hardware.
constexpr DeviceKind kKinds[] = {
    {"standard", "Stream Deck", 0, 5, 3, 72},
    {"mini", "Stream Deck Mini", 1, 3, 2, 80},
    {"xl", "Stream Deck XL", 2, 8, 4, 96},
    {"plus", "Stream Deck +", 7, 4, 2, 120, 4},
    {"neo", "Stream Deck Neo", 9, 4, 2, 96},
};

}  // namespace

const DeviceKind* FindDeviceKind(const std::string& option) {
  for (const DeviceKind& kind : kKinds) {
    if (option == kind.option) return &kind;
  }
  return nullptr;
}

std::string DeviceKindOptions() {
  std::string text;
  for (const DeviceKind& kind : kKinds) {
    if (!text.empty()) text += ", ";
    text += kind.option;
  }
  return text;
}

}  // namespace deck
