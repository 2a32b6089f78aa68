// Settings text from the property inspector through to the crop window: the
// first 8 bytes give the picture's size, the rest is a settings document.
// Whatever they hold, the window fits the picture.

#include "plugin/CameraRecord.h"
#include "video/crop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int PictureSide(const std::uint8_t* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  // Real pictures are at most a few thousand pixels a side; beyond that only
  // the extremes matter, so keep them and fold the rest into a small range.
  if (value >= 0xFFFFFF00u) return static_cast<int>(value & 0x7FFFFFFFu);
  return static_cast<int>(value % 8192);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const int width = PictureSide(data);
  const int height = PictureSide(data + 4);
  const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);

  const nlohmann::json settings = nlohmann::json::parse(text, nullptr, false);
  if (settings.is_discarded()) return 0;
  CameraRecord record;
  try {
    ReadSettings(settings, record);
  } catch (const nlohmann::json::type_error&) {
    return 0;  // a setting that is not a string fails the whole event
  }

  // A key's square picture and a dial's part of the touch strip.
  for (const Proportions shape : {Proportions{1, 1}, Proportions{2, 1}}) {
    const CropWindow window = ComputeCropWindow(width, height, record.zoom, record.x, record.y, shape);
    if (width >= 1 && height >= 1) {
      if (window.width < 1 || window.height < 1 || window.x < 0 || window.y < 0 ||
          static_cast<std::int64_t>(window.x) + window.width > width ||
          static_cast<std::int64_t>(window.y) + window.height > height) {
        std::abort();
      }
    }
    char description[512];
    FormatCropDescription(description, width, height, 0, window.x, window.y, window.width, window.height);
    if (std::strlen(description) >= sizeof description) std::abort();
  }
  return 0;
}
