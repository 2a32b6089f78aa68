#pragma once

// Pictures made in memory for the pipeline tests, and the way back from a
// key image text to colours.

#include "video/ffmpeg_holders.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Top-left, top-right, bottom-left, bottom-right.
using Quadrants = std::array<Rgb, 4>;

// Saturated colours and near-white: a limited/full range mix-up moves them by
// far more than JPEG loses at key size.
inline constexpr Quadrants kQuadrantColours = {{{230, 30, 30}, {30, 200, 40}, {40, 50, 220}, {250, 250, 250}}};

// A picture split into four coloured quadrants, in any 8-bit planar YUV
// format (BT.601, full range for yuvj* or range == JPEG, limited otherwise)
// or packed rgb24/bgr24.
ffmpeg::Frame MakeQuadrantPicture(AVPixelFormat format, int width, int height, const Quadrants& colours,
                                  AVColorRange range = AVCOL_RANGE_UNSPECIFIED);

// A picture whose every sample differs from its neighbours, so that a cut
// taken from the wrong place shows.
ffmpeg::Frame MakePatternPicture(AVPixelFormat format, int width, int height);

// One component's sample at (x, y) in that component's own grid.
int SampleAt(const AVFrame& picture, int component, int x, int y);

// The mean colour of a block of a full-range 8-bit planar YUV picture.
Rgb MeanColour(const AVFrame& picture, int x0, int y0, int width, int height);

std::vector<std::uint8_t> Base64Decode(const std::string& text);

// Decodes one JPEG image with FFmpeg's own decoder; null if it is not one.
ffmpeg::Frame DecodeJpeg(const std::vector<std::uint8_t>& jpeg);

// Within tolerance on every channel.
bool CloseColours(const Rgb& a, const Rgb& b, int tolerance);
