/*
 * Paints test pictures onto an RGB Canvas and encodes each one as a single JPEG with FFmpeg's
 * MJPEG encoder. The Make functions fill the canvas with flat rectangles, bars, a box and a
 * block-font number. Encode opens the encoder for that size and chroma layout, Paint converts the
 * canvas into the frame's Y, Cb and Cr planes, and one frame is sent and one packet returned as
 * the bytes. Any failure gives an empty string.
 */
#include "camera/test_pictures.h"

#include "video/ffmpeg_holders.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace camera {

std::string Rgb::Hex() const {
  char text[9];
  // Nine bytes hold "0x", six hex digits and the terminator; e.g. {255, 128, 0} gives "0xFF8000".
  std::snprintf(text, sizeof text, "0x%02X%02X%02X", r, g, b);
  return text;
}

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  return out << "rgb(" << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ")";
}

namespace {

// An RGB picture that the makers paint before it is turned into YUV.
struct Canvas {
  int width;
  int height;
  std::vector<Rgb> pixels;

  Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h) {}
  Rgb& At(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  // Clips the rectangle to the canvas on every side, so callers may pass rectangles that overhang
  // the edge or start at negative coordinates.
  void Fill(int x0, int y0, int w, int h, Rgb colour) {
    const int x1 = std::min(width, x0 + w);
    const int y1 = std::min(height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y)
      for (int x = std::max(0, x0); x < x1; ++x) At(x, y) = colour;
  }
};

std::uint8_t Clip(double v) { return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

// Full-range BT.601, the colour model of JPEG files.
double Luma(const Rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
double BlueDiff(const Rgb& c) { return 128 - 0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b; }
double RedDiff(const Rgb& c) { return 128 + 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b; }

AVPixelFormat FormatOf(Chroma chroma) {
  switch (chroma) {
    case Chroma::k422: return AV_PIX_FMT_YUVJ422P;
    case Chroma::k444: return AV_PIX_FMT_YUVJ444P;
    case Chroma::k420: break;
  }
  return AV_PIX_FMT_YUVJ420P;
}

// Fills the frame's planes from the canvas; each chroma sample is the mean of
// the pixels it covers, so flat areas keep their exact colour.
void Paint(const Canvas& canvas, AVFrame& frame, int xStep, int yStep) {
  for (int y = 0; y < canvas.height; ++y)
    for (int x = 0; x < canvas.width; ++x)
      frame.data[0][y * frame.linesize[0] + x] = Clip(Luma(canvas.pixels[std::size_t(y) * canvas.width + x]));
  // Rounds up so a trailing odd column or row still gets a chroma sample; e.g. width 5 with xStep
  // 2 gives 3 columns, the last covering one pixel.
  const int chromaWidth = (canvas.width + xStep - 1) / xStep;
  const int chromaHeight = (canvas.height + yStep - 1) / yStep;
  for (int cy = 0; cy < chromaHeight; ++cy) {
    for (int cx = 0; cx < chromaWidth; ++cx) {
      double cb = 0, cr = 0;
      int count = 0;
      // The loops stop at the canvas edge and count covers only real pixels, so an edge sample
      // averages fewer pixels.
      for (int y = cy * yStep; y < std::min(canvas.height, (cy + 1) * yStep); ++y) {
        for (int x = cx * xStep; x < std::min(canvas.width, (cx + 1) * xStep); ++x) {
          const Rgb& c = canvas.pixels[std::size_t(y) * canvas.width + x];
          cb += BlueDiff(c);
          cr += RedDiff(c);
          ++count;
        }
      }
      frame.data[1][cy * frame.linesize[1] + cx] = Clip(cb / count);
      frame.data[2][cy * frame.linesize[2] + cx] = Clip(cr / count);
    }
  }
}

std::string Encode(const Canvas& canvas, Chroma chroma) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec || canvas.width < 2 || canvas.height < 2) return {};
  ffmpeg::CodecContext encoder(avcodec_alloc_context3(codec));
  ffmpeg::Frame frame(av_frame_alloc());
  ffmpeg::Packet packet(av_packet_alloc());
  if (!encoder || !frame || !packet) return {};

  // A fixed small quantiser keeps flat areas within a few levels of their
  // colour, which the colour checks rely on.
  const int quality = 3 * FF_QP2LAMBDA;
  encoder->width = canvas.width;
  encoder->height = canvas.height;
  encoder->pix_fmt = FormatOf(chroma);
  encoder->time_base = {1, 25};
  encoder->color_range = AVCOL_RANGE_JPEG;
  // With AV_CODEC_FLAG_QSCALE the encoder uses the fixed quantiser in global_quality and the
  // frame's quality instead of rate control.
  encoder->flags |= AV_CODEC_FLAG_QSCALE;
  encoder->global_quality = quality;
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return {};

  frame->format = encoder->pix_fmt;
  frame->width = canvas.width;
  frame->height = canvas.height;
  frame->quality = quality;
  frame->color_range = AVCOL_RANGE_JPEG;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
  const int xStep = chroma == Chroma::k444 ? 1 : 2;
  const int yStep = chroma == Chroma::k420 ? 2 : 1;
  Paint(canvas, *frame, xStep, yStep);

  if (avcodec_send_frame(encoder.get(), frame.get()) < 0) return {};
  if (avcodec_receive_packet(encoder.get(), packet.get()) < 0) return {};
  return std::string(reinterpret_cast<const char*>(packet->data), std::size_t(packet->size));
}

// Digits 0-9 in a 3 x 5 block font, one row of three bits per entry.
constexpr std::uint8_t kDigitRows[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void DrawNumber(Canvas& canvas, std::uint64_t number, int x0, int y0, int block, Rgb colour) {
  const std::string digits = std::to_string(number);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const auto& rows = kDigitRows[digits[i] - '0'];
    const int left = x0 + int(i) * 4 * block;
    for (int row = 0; row < 5; ++row)
      for (int column = 0; column < 3; ++column)
        if (rows[row] & (4 >> column)) canvas.Fill(left + column * block, y0 + row * block, block, block, colour);
  }
}

}  // namespace

std::string MakeQuadrantJpeg(int width, int height, Chroma chroma) {
  if (width < 2 || height < 2) return {};
  Canvas canvas(width, height);
  // With an odd size the right or bottom quadrants get the extra pixel; e.g. width 5 gives 2
  // columns on the left and 3 on the right.
  const int halfWidth = width / 2;
  const int halfHeight = height / 2;
  canvas.Fill(0, 0, halfWidth, halfHeight, kQuadrantColours[kTopLeft]);
  canvas.Fill(halfWidth, 0, width - halfWidth, halfHeight, kQuadrantColours[kTopRight]);
  canvas.Fill(0, halfHeight, halfWidth, height - halfHeight, kQuadrantColours[kBottomLeft]);
  canvas.Fill(halfWidth, halfHeight, width - halfWidth, height - halfHeight, kQuadrantColours[kBottomRight]);
  return Encode(canvas, chroma);
}

std::string MakeMovingJpeg(std::uint64_t index, int width, int height) {
  if (width < 16 || height < 16) return {};
  static constexpr Rgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                  {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  constexpr int kBarCount = sizeof kBars / sizeof kBars[0];
  Canvas canvas(width, height);
  for (int i = 0; i < kBarCount; ++i) {
    // Integer division spreads the remainder over the bars; e.g. width 16 gives left edges 0, 2,
    // 4, 6, 9, 11, 13, so two bars are three wide.
    const int left = i * width / kBarCount;
    canvas.Fill(left, 0, (i + 1) * width / kBarCount - left, height, kBars[i]);
  }

  // The box crosses the picture in about four seconds at 25 pictures a second.
  const int side = height / 4;
  const int travel = width - side;
  const int step = std::max(1, travel / 100);
  // position runs from 0 to 2*travel-1, and boxX mirrors its second half, so the box moves right
  // and then back; e.g. a 640 by 480 picture gives travel 520 and step 5, so index 110 gives
  // position 550 and boxX 490.
  const int position = int((index * std::uint64_t(step)) % std::uint64_t(2 * travel));
  const int boxX = position < travel ? position : 2 * travel - position;
  canvas.Fill(boxX, height / 8, side, side, {255, 255, 255});

  // The counter sits in the middle, where the key's default square crop shows it.
  const int block = std::max(1, height / 20);
  // The band is seven blocks tall, so digits five blocks high drawn from height - 6*block keep one
  // block of dark margin above and below.
  const int bandHeight = 7 * block;
  // Each digit takes three blocks plus a one-block gap, and the last gap is not counted; e.g.
  // index 42 with block 24 gives 2*96 - 24 = 168.
  const int textWidth = int(std::to_string(index).size()) * 4 * block - block;
  canvas.Fill(0, height - bandHeight, width, bandHeight, {16, 16, 16});
  DrawNumber(canvas, index, (width - textWidth) / 2, height - 6 * block, block, {255, 255, 255});
  return Encode(canvas, Chroma::k420);
}

}  // namespace camera
