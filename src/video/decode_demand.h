#pragma once

#include "video/camera_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>

// Decides, packet by packet, how much of a camera's stream is decoded, so that
// a camera whose keys are all capped costs about what they show. Decoding is
// most of a picture's cost; a key at 1 picture a second on a 25 pictures/s
// camera would otherwise have 24 of every 25 decoded for nothing.
// - A key without a cap, or an open settings page's preview: every picture.
// - Intra-only codecs (MJPEG): a packet is decoded only when some key is due.
// - Codecs with inter-coded pictures (H.264, H.265): the pictures nothing
//   refers to are skipped; and when no key wants more pictures a second than
//   the stream has key frames, only key frames are decoded.
class DecodeDemand {
public:
  DecodeDemand(const AVCodecContext* decoder, AVRational timeBase);

  // Whether the packet goes to the decoder at all; sets what the decoder
  // skips of it. The stream's first picture is always decoded: a joining key
  // and a still camera need it.
  bool Decode(AVCodecContext* decoder, const AVPacket& packet, const CameraSource::Demand& demand);
  // Whether the decoder's making no picture of a packet it took tells of
  // trouble: not for a picture it was told to skip.
  bool ExpectsPicture(const AVPacket& packet) const;
  // A picture came out of the decoder.
  void PictureShown() { shownAny = true; }

  // The stream's measured time between key frames in seconds; 0 while unknown.
  double KeyFrameInterval() const { return keyInterval; }

private:
  void MeasureKeyFrame(const AVPacket& packet);

  const bool intraOnly;
  const AVRational timeBase;
  bool shownAny = false;
  std::int64_t lastKeyTime = AV_NOPTS_VALUE;
  double keyInterval = 0;
  AVDiscard skipping = AVDISCARD_DEFAULT;
};
