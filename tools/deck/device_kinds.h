#pragma once

#include <string>

namespace deck {

// A Stream Deck model the deck can play: its grid, the picture size of its
// keys, and how the host names and types it. The deck keeps its own table,
// apart from the plugin's, so that the browser tests compare two independent
// accounts of the same hardware.
struct DeviceKind {
  const char* option;  // the --device value
  const char* name;    // the host's name for the model
  int type;            // the host's DeviceType
  int columns;
  int rows;
  int keySide;  // pixels of a key's picture, and CSS pixels of a key on the page
  int dials = 0;  // dials under a touch strip; each owns a kDialCanvas part of the strip
};

// A dial's part of the touch strip, in pixels (and CSS pixels on the page).
struct CanvasSize {
  int width;
  int height;
};
inline constexpr CanvasSize kDialCanvas{200, 100};

// The kind named option, or null.
const DeviceKind* FindDeviceKind(const std::string& option);
// The --device values, comma separated, for the usage text.
std::string DeviceKindOptions();

}  // namespace deck
