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

// The decoded picture scaled to width x height, planar 4:2:0 in full range,
// from the picture's own pixel format; null on failure.
ffmpeg::Frame ScalePicture(const AVFrame* picture, int width, int height);

// The decoded picture scaled to a side x side planar 4:2:0 key picture, from
// the picture's own pixel format; null on failure.
ffmpeg::Frame ScaleToKeyPicture(const AVFrame* picture, int side = kKeyImageSide);
