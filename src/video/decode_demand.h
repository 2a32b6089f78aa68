#pragma once

#include "video/camera_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <deque>

// Decides, packet by packet, how much of a camera's stream is decoded, so that
// a camera whose keys are all capped costs about what they show. Decoding is
// most of a picture's cost; a key at 1 picture a second on a 25 pictures/s
// camera would otherwise have 24 of every 25 decoded for nothing.
// - A key without a cap, or an open settings page's preview: every picture.
// - Intra-only codecs (MJPEG): a packet is decoded only when some key is due.
// - Codecs with inter-coded pictures (H.264, H.265): the pictures nothing
//   refers to are skipped; and when no key wants more pictures a second than
//   the stream has key frames, only key frames are decoded.
// Key frames alone are decoded only where that is sure to work: the decoder
// has shown several key frames in a row at an interval that agrees with
// itself, each a whole picture in itself (an intra-refreshed stream's recovery
// points are marked key but are P pictures), and the stream has no B-frames,
// whose reordering would hold each key frame back until the next one. A key
// frame that is overdue (a camera that stretches its GOP while the scene is
// quiet) ends it at once.
class DecodeDemand {
public:
  DecodeDemand(const AVCodecContext* decoder, AVRational timeBase);

  // Whether the packet goes to the decoder at all; sets what the decoder
  // skips of it. The stream's first picture is always decoded: a joining key
  // and a still camera need it.
  bool Decode(AVCodecContext* decoder, const AVPacket& packet, const CameraSource::Demand& demand);
  // Whether the decoder's making no picture of a packet it took tells of
  // trouble: not for a picture it may have been told to skip.
  bool ExpectsPicture(const AVPacket& packet) const;
  // A picture came out of the decoder.
  void PictureDecoded(const AVFrame& picture);

  // The stream's time between key frames in seconds, once several intervals
  // in a row agree; 0 while unknown.
  double KeyFrameInterval() const;

private:
  // The packet's time is so long after the last key frame that the next one is overdue.
  bool KeyFrameOverdue(const AVPacket& packet) const;

  const bool intraOnly;
  const AVRational timeBase;
  bool shownAny = false;
  // The stream reorders its pictures (B-frames), or showed a picture under
  // key-frames-only that was no whole picture: key frames alone never serve.
  bool keyFramesUnsure = false;
  std::int64_t lastKeyTime = AV_NOPTS_VALUE;
  std::deque<double> intervals;  // the latest ones, in seconds
  AVDiscard skipping = AVDISCARD_DEFAULT;
};
