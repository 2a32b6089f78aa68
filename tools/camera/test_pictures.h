#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace camera {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
  // "0xRRGGBB", the form that colour options of ffmpeg and GStreamer accept.
  std::string Hex() const;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// The four quadrants of the quadrant pictures, in reading order. Each pair
// differs by far more than JPEG or H.264 at default quality moves a flat area,
// so a crop shows at a glance which quadrant it came from.
enum Quadrant { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };
inline constexpr Rgb kQuadrantColours[4] = {
    {220, 30, 30},   // top left: red
    {30, 200, 50},   // top right: green
    {30, 60, 220},   // bottom left: blue
    {235, 220, 40},  // bottom right: yellow
};

// Chroma subsampling of a made JPEG: 420, 422 or 444.
enum class Chroma { k420 = 420, k422 = 422, k444 = 444 };

// A baseline JPEG of width x height (both at least 2) split into the four
// quadrant colours. Empty on an encoder failure or a bad size.
std::string MakeQuadrantJpeg(int width, int height, Chroma chroma = Chroma::k420);

// One picture of the demo's moving test picture: colour bars, a white box that
// travels across them and the picture index written in large blocks, so a
// viewer sees both motion and progress. 4:2:0, for width and height of at least 16.
std::string MakeMovingJpeg(std::uint64_t index, int width, int height);

}  // namespace camera
