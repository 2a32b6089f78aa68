#include "video/key_image.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cstdint>
#include <utility>

namespace {

// MJPEG's quantiser scale, 2 (finest) to 31: fine enough that a key shows no
// blocks, coarse enough that a busy picture stays small.
constexpr int kKeyImageQuantiser = 3;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// swscale warns on the console for every yuvj* scaler; the plain format with
// a full-range flag scales the same samples without the warning.
struct ScalerSource {
  AVPixelFormat format;
  bool fullRange;
};

ScalerSource ScalerSourceOf(const AVFrame& picture) {
  const bool tagged = picture.color_range == AVCOL_RANGE_JPEG;
  switch (static_cast<AVPixelFormat>(picture.format)) {
    case AV_PIX_FMT_YUVJ420P: return {AV_PIX_FMT_YUV420P, true};
    case AV_PIX_FMT_YUVJ422P: return {AV_PIX_FMT_YUV422P, true};
    case AV_PIX_FMT_YUVJ444P: return {AV_PIX_FMT_YUV444P, true};
    case AV_PIX_FMT_YUVJ440P: return {AV_PIX_FMT_YUV440P, true};
    case AV_PIX_FMT_YUVJ411P: return {AV_PIX_FMT_YUV411P, true};
    default: return {static_cast<AVPixelFormat>(picture.format), tagged};
  }
}

// A limited-range YUV camera picture is scaled as it is and stretched to full
// range afterwards, on the key's few thousand samples: swscale stretches every
// line it reads, which costs a quarter of scaling a sub stream's picture.
// RGB and palette pictures get full-range YUV from swscale itself.
bool StretchedAfterScaling(const ScalerSource& source) {
  if (source.fullRange) return false;
  const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(source.format);
  return described != nullptr && (described->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) == 0;
}

struct RangeTables {
  std::array<std::uint8_t, 256> luma{};
  std::array<std::uint8_t, 256> chroma{};
  RangeTables() {
    const auto clip = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int v = 0; v < 256; ++v) {
      // Rounded to the nearest: 16..235 onto 0..255, and 16..240 onto 0..255 about 128.
      luma[v] = clip(v < 16 ? 0 : ((v - 16) * 255 * 2 + 219) / (2 * 219));
      const int centred = (v - 128) * 255;
      chroma[v] = clip(128 + (centred >= 0 ? (2 * centred + 224) / 448 : -((-2 * centred + 224) / 448)));
    }
  }
};

void StretchToFullRange(AVFrame& picture) {
  static const RangeTables tables;
  const int chromaWidth = (picture.width + 1) / 2;
  const int chromaHeight = (picture.height + 1) / 2;
  const auto stretch = [](std::uint8_t* plane, int linesize, int width, int height,
                          const std::array<std::uint8_t, 256>& table) {
    for (int y = 0; y < height; ++y, plane += linesize)
      for (int x = 0; x < width; ++x) plane[x] = table[plane[x]];
  };
  stretch(picture.data[0], picture.linesize[0], picture.width, picture.height, tables.luma);
  stretch(picture.data[1], picture.linesize[1], chromaWidth, chromaHeight, tables.chroma);
  stretch(picture.data[2], picture.linesize[2], chromaWidth, chromaHeight, tables.chroma);
}

ffmpeg::Scaler MakeScaler(const AVFrame& picture, int width, int height) {
  const ScalerSource source = ScalerSourceOf(picture);
  ffmpeg::Scaler scaler(sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  // The JPEG is tagged full range, so the key picture must carry full-range samples.
  const bool set = av_opt_set_int(s, "srcw", picture.width, 0) >= 0 &&
                   av_opt_set_int(s, "srch", picture.height, 0) >= 0 &&
                   av_opt_set_int(s, "src_format", source.format, 0) >= 0 &&
                   av_opt_set_int(s, "src_range", source.fullRange ? 1 : 0, 0) >= 0 &&
                   av_opt_set_int(s, "dstw", width, 0) >= 0 &&
                   av_opt_set_int(s, "dsth", height, 0) >= 0 &&
                   av_opt_set_int(s, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0 &&
                   av_opt_set_int(s, "dst_range", StretchedAfterScaling(source) ? 0 : 1, 0) >= 0 &&
                   av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0) >= 0;
  if (!set || sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  return scaler;
}

void SetEncoderFields(AVCodecContext& encoder, const AVCodecContext* sourceContext, const AVFrame& picture) {
  encoder.codec_id = AV_CODEC_ID_MJPEG;
  encoder.width = picture.width;
  encoder.height = picture.height;
  encoder.pix_fmt = AV_PIX_FMT_YUVJ420P;
  // A fixed quality, not the camera's bit rate, whose share of one picture
  // made the key blocky on a frugal camera and the message large on a lavish
  // one: a key's picture stays a few kilobytes and looks alike on every camera.
  encoder.flags |= AV_CODEC_FLAG_QSCALE;
  encoder.global_quality = FF_QP2LAMBDA * kKeyImageQuantiser;
  AVRational timeBase = sourceContext ? sourceContext->time_base : AVRational{0, 0};
  // Decoders often leave the time base unset, and the encoder will not open
  // without one; it does not change a single JPEG image.
  if (timeBase.num <= 0 || timeBase.den <= 0) timeBase = AVRational{1, 25};
  encoder.time_base = timeBase;
}

}  // namespace

std::string Base64Encode(const std::uint8_t* bytes, std::size_t length) {
  // The length is counted in 32 bits; a count that wrapped means the text
  // could not be held, and gives nothing.
  const std::uint32_t textLength = ((static_cast<std::uint32_t>(length) + 2) / 3) * 4;
  if (textLength < length) return std::string();

  std::string text(textLength, '=');
  std::size_t out = 0;
  std::size_t in = 0;
  for (; in + 3 <= length; in += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[in]} << 16) | (std::uint32_t{bytes[in + 1]} << 8) |
                                std::uint32_t{bytes[in + 2]};
    text[out++] = kBase64Alphabet[(group >> 18) & 0x3F];
    text[out++] = kBase64Alphabet[(group >> 12) & 0x3F];
    text[out++] = kBase64Alphabet[(group >> 6) & 0x3F];
    text[out++] = kBase64Alphabet[group & 0x3F];
  }
  const std::size_t rest = length - in;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{bytes[in]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[in + 1]} << 8;
    text[out++] = kBase64Alphabet[(group >> 18) & 0x3F];
    text[out++] = kBase64Alphabet[(group >> 12) & 0x3F];
    if (rest == 2) text[out] = kBase64Alphabet[(group >> 6) & 0x3F];
  }
  return text;
}

namespace {

// One picture through an open encoder; 1: done (outText empty if the
// encoder gave nothing), -1: failed, and the encoder is spent.
int EncodeOnePicture(AVCodecContext& encoder, AVFrame& picture, std::string& outText) {
  picture.quality = encoder.global_quality;
  ffmpeg::Packet packet(av_packet_alloc());
  if (!packet) return -1;
  if (avcodec_send_frame(&encoder, &picture) < 0) return -1;
  int received = avcodec_receive_packet(&encoder, packet.get());
  if (received == AVERROR(EAGAIN)) {
    // An encoder that holds the picture back gives it up when drained.
    if (avcodec_send_frame(&encoder, nullptr) < 0) return -1;
    received = avcodec_receive_packet(&encoder, packet.get());
  }
  if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
    outText.clear();
    return 1;
  }
  if (received < 0) return -1;

  outText = Base64Encode(packet->data, static_cast<std::size_t>(packet->size));
  return 1;
}

ffmpeg::CodecContext OpenEncoder(const AVCodecContext* sourceContext, const AVFrame& picture) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return nullptr;
  ffmpeg::CodecContext encoder(avcodec_alloc_context3(codec));
  if (!encoder) return nullptr;
  SetEncoderFields(*encoder, sourceContext, picture);
  // The standard tables: tables made for each picture take a second pass
  // over it, half the encoder's time, to make the message a fifth smaller.
  av_opt_set(encoder->priv_data, "huffman", "default", 0);
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return nullptr;
  return encoder;
}

}  // namespace

int EncodeKeyImage(const AVCodecContext* sourceContext, AVFrame* picture, std::string& outText) {
  if (!picture) return 0;
  ffmpeg::CodecContext encoder = OpenEncoder(sourceContext, *picture);
  if (!encoder) return 0;
  picture->pts = 1;
  std::string text;
  const int result = EncodeOnePicture(*encoder, *picture, text);
  if (result == 1) outText = std::move(text);
  return result;
}

int KeyImageEncoder::Encode(AVFrame* picture, std::string& outText) {
  if (!picture) return 0;
  const bool fits = encoder && encoder->width == picture->width && encoder->height == picture->height;
  if (!fits) {
    encoder = OpenEncoder(nullptr, *picture);
    nextPts = 0;
  }
  if (!encoder) return 0;
  picture->pts = nextPts++;
  std::string text;
  const int result = EncodeOnePicture(*encoder, *picture, text);
  // A drained or failed encoder takes no more pictures: the next one opens anew.
  if (result != 1 || text.empty()) encoder.reset();
  if (result == 1) outText = std::move(text);
  return result;
}

namespace {

// stretch: the scaler was made to leave the range to StretchToFullRange.
ffmpeg::Frame ScaleWith(SwsContext& scaler, bool stretch, const AVFrame& picture, int width, int height) {
  ffmpeg::Frame scaled(av_frame_alloc());
  if (!scaled) return nullptr;
  scaled->format = AV_PIX_FMT_YUV420P;
  scaled->width = width;
  scaled->height = height;
  scaled->color_range = AVCOL_RANGE_JPEG;
  if (av_frame_get_buffer(scaled.get(), 32) < 0) return nullptr;

  if (sws_scale(&scaler, picture.data, picture.linesize, 0, picture.height, scaled->data, scaled->linesize) <= 0) {
    return nullptr;
  }
  if (stretch) StretchToFullRange(*scaled);
  return scaled;
}

}  // namespace

ffmpeg::Frame ScalePicture(const AVFrame* picture, int width, int height) {
  if (!picture || width <= 0 || height <= 0) return nullptr;
  ffmpeg::Scaler scaler = MakeScaler(*picture, width, height);
  if (!scaler) return nullptr;
  return ScaleWith(*scaler, StretchedAfterScaling(ScalerSourceOf(*picture)), *picture, width, height);
}

ffmpeg::Frame PictureScaler::Scale(const AVFrame* picture, int width, int height) {
  if (!picture || width <= 0 || height <= 0) return nullptr;
  const ScalerSource source = ScalerSourceOf(*picture);
  const Setup wanted{picture->width, picture->height, source.format, source.fullRange, width, height};
  if (!scaler || !(setup == wanted)) {
    scaler = MakeScaler(*picture, width, height);
    setup = wanted;
    stretch = StretchedAfterScaling(source);
  }
  if (!scaler) return nullptr;
  return ScaleWith(*scaler, stretch, *picture, width, height);
}

ffmpeg::Frame ScaleToKeyPicture(const AVFrame* picture, int side) { return ScalePicture(picture, side, side); }
