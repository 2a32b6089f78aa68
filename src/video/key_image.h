#pragma once

#include "video/ffmpeg_holders.h"
#include "video/key_size.h"

#include <cstddef>
#include <cstdint>
#include <string>


// RFC 4648 base64 with padding and no line breaks.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t length);

// Encodes picture as one JPEG image at a fixed quality and replaces outText
// with its base64 text. Only the time base of sourceContext is read, which may
// be null.
// 1: done; 0: no encoder could be set up; -1: encoding failed. outText is
// untouched unless the result is 1.
int EncodeKeyImage(const AVCodecContext* sourceContext, AVFrame* picture, std::string& outText);

// Encodes one key's pictures one after another as EncodeKeyImage does, with
// one encoder kept open while the pictures keep their size. Opening an
// encoder costs more than encoding a key's picture. For one thread.
class KeyImageEncoder {
public:
  // As EncodeKeyImage, with a time base of 1/25.
  int Encode(AVFrame* picture, std::string& outText);

private:
  ffmpeg::CodecContext encoder;
  std::int64_t nextPts = 0;
};

// The decoded picture scaled to width x height, planar 4:2:0 in full range,
// from the picture's own pixel format; null on failure.
ffmpeg::Frame ScalePicture(const AVFrame* picture, int width, int height);

// Scales one key's pictures one after another as ScalePicture does, with one
// scaler kept while the source's size and format and the target's size stay
// the same: setting up a scaler costs more than scaling a key's picture. For
// one thread.
class PictureScaler {
public:
  ffmpeg::Frame Scale(const AVFrame* picture, int width, int height);

private:
  struct Setup {
    int sourceWidth = 0;
    int sourceHeight = 0;
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
    bool sourceFullRange = false;
    int width = 0;
    int height = 0;
    bool operator==(const Setup& other) const {
      return sourceWidth == other.sourceWidth && sourceHeight == other.sourceHeight &&
             sourceFormat == other.sourceFormat && sourceFullRange == other.sourceFullRange &&
             width == other.width && height == other.height;
    }
  };
  ffmpeg::Scaler scaler;
  Setup setup;
  // The scaler leaves a limited range to be stretched after it.
  bool stretch = false;
};

// The decoded picture scaled to a side x side planar 4:2:0 key picture, from
// the picture's own pixel format; null on failure.
ffmpeg::Frame ScaleToKeyPicture(const AVFrame* picture, int side = kKeyImageSide);
