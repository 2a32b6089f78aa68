/*
 * Makes pictures in memory for the video tests and reads them back. Both makers allocate a frame
 * and fill each 8-bit sample through ForEachSample and SampleRef, which find a component's byte
 * from FFmpeg's pixel format descriptor, so planar and packed layouts share one path. MeanColour
 * turns a block back into RGB, and Base64Decode with DecodeJpeg turns a key image's text into a
 * frame to check.
 */
#include "test_pictures.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// yuvj* formats are full range whatever range the frame carries; other formats are full range only
// when range is JPEG.
bool IsFullRange(AVPixelFormat format, AVColorRange range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return range == AVCOL_RANGE_JPEG;
  }
}

// Rounds to nearest, then clamps to 0..255: 262.4 gives 255 and -3.6 gives 0.
int Clamp8(double v) {
  const long rounded = std::lround(v);
  return rounded < 0 ? 0 : (rounded > 255 ? 255 : static_cast<int>(rounded));
}

// BT.601 components of colour, in the component order of the format.
std::array<int, 3> ComponentsOf(const AVPixFmtDescriptor& desc, const Rgb& c, bool fullRange) {
  // RGB formats take the colour unchanged; the descriptor's offsets place r, g and b for rgb24 and
  // bgr24 alike.
  if (desc.flags & AV_PIX_FMT_FLAG_RGB) return {c.r, c.g, c.b};
  const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  const double cb = -0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b;
  const double cr = 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b;
  // Worked for red (230, 30, 30): y ≈ 89.8 and cr ≈ 100.0, so full range gives Y 90 and Cr 228,
  // while limited gives 16 + 89.8 × 219 / 255 → 93 and 128 + 100 × 224 / 255 → 216.
  if (fullRange) return {Clamp8(y), Clamp8(128 + cb), Clamp8(128 + cr)};
  return {Clamp8(16 + y * 219.0 / 255.0), Clamp8(128 + cb * 224.0 / 255.0), Clamp8(128 + cr * 224.0 / 255.0)};
}

ffmpeg::Frame AllocatePicture(AVPixelFormat format, int width, int height, AVColorRange range) {
  ffmpeg::Frame picture(av_frame_alloc());
  if (!picture) std::abort();
  picture->format = format;
  picture->width = width;
  picture->height = height;
  picture->color_range = range;
  // A zero size leaves the frame without buffers; rows are aligned to 32 bytes, so linesize may
  // exceed the width.
  if (width > 0 && height > 0 && av_frame_get_buffer(picture.get(), 32) < 0) std::abort();
  return picture;
}

// Only components 1 and 2 of a YUV format are subsampled; luma and every RGB component use the
// full grid.
bool IsChroma(const AVPixFmtDescriptor& desc, int component) {
  return !(desc.flags & AV_PIX_FMT_FLAG_RGB) && (component == 1 || component == 2);
}

// Calls write(component, x, y, luma x, luma y) for every 8-bit sample of picture.
template <typename Write>
void ForEachSample(const AVFrame& picture, Write write) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  if (!desc) std::abort();
  for (int c = 0; c < desc->nb_components; ++c) {
    // Any component that is not 8 bits deep aborts the test program.
    if (desc->comp[c].depth != 8) std::abort();
    const int shiftX = IsChroma(*desc, c) ? desc->log2_chroma_w : 0;
    const int shiftY = IsChroma(*desc, c) ? desc->log2_chroma_h : 0;
    // Rounding up keeps the last column: a 65-wide 4:2:0 picture has 33 chroma columns.
    const int w = AV_CEIL_RSHIFT(picture.width, shiftX);
    const int h = AV_CEIL_RSHIFT(picture.height, shiftY);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) write(*desc, c, x, y, x << shiftX, y << shiftY);
    }
  }
}

std::uint8_t& SampleRef(const AVFrame& picture, const AVPixFmtDescriptor& desc, int c, int x, int y) {
  const AVComponentDescriptor& comp = desc.comp[c];
  // Rows step by linesize, samples by comp.step, and comp.offset picks the byte within a packed
  // pixel.
  return picture.data[comp.plane][y * picture.linesize[comp.plane] + x * comp.step + comp.offset];
}

}  // namespace

ffmpeg::Frame MakeQuadrantPicture(AVPixelFormat format, int width, int height, const Quadrants& colours,
                                  AVColorRange range) {
  ffmpeg::Frame picture = AllocatePicture(format, width, height, range);
  const bool full = IsFullRange(format, range);
  ForEachSample(*picture, [&](const AVPixFmtDescriptor& desc, int c, int x, int y, int lumaX, int lumaY) {
    // Each sample takes the quadrant of its luma position, for chroma that of its first covered
    // pixel: at width 320, luma x 160 and up is the right half.
    const int quadrant = (lumaY >= height / 2 ? 2 : 0) + (lumaX >= width / 2 ? 1 : 0);
    SampleRef(*picture, desc, c, x, y) =
        static_cast<std::uint8_t>(ComponentsOf(desc, colours[quadrant], full)[c]);
  });
  return picture;
}

ffmpeg::Frame MakePatternPicture(AVPixelFormat format, int width, int height) {
  ffmpeg::Frame picture = AllocatePicture(format, width, height, AVCOL_RANGE_UNSPECIFIED);
  ForEachSample(*picture, [&](const AVPixFmtDescriptor& desc, int c, int x, int y, int, int) {
    SampleRef(*picture, desc, c, x, y) = static_cast<std::uint8_t>((x * 3 + y * 7 + c * 61) & 0xFF);
  });
  return picture;
}

int SampleAt(const AVFrame& picture, int component, int x, int y) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  return SampleRef(picture, *desc, component, x, y);
}

Rgb MeanColour(const AVFrame& picture, int x0, int y0, int width, int height) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
  double sums[3] = {0, 0, 0};
  // Each component is averaged over the block's range in its own grid: x0 0 and width 64 at 4:2:0
  // cover chroma columns 0 to 31.
  for (int c = 0; c < 3; ++c) {
    const int sx = IsChroma(*desc, c) ? desc->log2_chroma_w : 0;
    const int sy = IsChroma(*desc, c) ? desc->log2_chroma_h : 0;
    int count = 0;
    for (int y = y0 >> sy; y <= (y0 + height - 1) >> sy; ++y) {
      for (int x = x0 >> sx; x <= (x0 + width - 1) >> sx; ++x) {
        sums[c] += SampleRef(picture, *desc, c, x, y);
        ++count;
      }
    }
    sums[c] /= count;
  }
  const double y = sums[0];
  const double cb = sums[1] - 128;
  const double cr = sums[2] - 128;
  // Inverse full-range BT.601 without clamping, so limited-range input is read as if it were full
  // range.
  return {static_cast<int>(std::lround(y + 1.402 * cr)),
          static_cast<int>(std::lround(y - 0.344136 * cb - 0.714136 * cr)),
          static_cast<int>(std::lround(y + 1.772 * cb))};
}

std::vector<std::uint8_t> Base64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    // Decoding stops at the first padding sign; any character outside the alphabet, a line break
    // too, empties the whole result.
    if (ch == '=') break;
    const std::size_t value = alphabet.find(ch);
    if (value == std::string::npos) return {};
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    // Every 8 gathered bits give one byte; only the low count + 8 bits are read, so bits pushed
    // out of the top are never needed.
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
    }
  }
  return bytes;
}

ffmpeg::Frame DecodeJpeg(const std::vector<std::uint8_t>& jpeg) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  ffmpeg::CodecContext decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  ffmpeg::Packet packet(av_packet_alloc());
  if (!packet || jpeg.empty() || av_new_packet(packet.get(), static_cast<int>(jpeg.size())) < 0) return nullptr;
  std::memcpy(packet->data, jpeg.data(), jpeg.size());
  ffmpeg::Frame picture(av_frame_alloc());
  if (avcodec_send_packet(decoder.get(), packet.get()) < 0) return nullptr;
  // One packet in, one frame out: any send or receive error gives null.
  if (avcodec_receive_frame(decoder.get(), picture.get()) < 0) return nullptr;
  return picture;
}

bool CloseColours(const Rgb& a, const Rgb& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
