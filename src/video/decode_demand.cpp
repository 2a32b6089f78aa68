#include "video/decode_demand.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

namespace {

// Key frames come on the stream's clock, but a camera's is not exact: a cap
// a little above the measured key-frame rate is still served by key frames.
constexpr double kKeyFrameRateSlack = 1.1;
// Longer than any camera's key-frame interval worth measuring.
constexpr double kLongestKeyInterval = 60;

bool IsKey(const AVPacket& packet) { return (packet.flags & AV_PKT_FLAG_KEY) != 0; }

}  // namespace

DecodeDemand::DecodeDemand(const AVCodecContext* decoder, AVRational timeBase)
    : intraOnly([decoder] {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder->codec_id);
        return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
      }()),
      timeBase(timeBase) {}

void DecodeDemand::MeasureKeyFrame(const AVPacket& packet) {
  const std::int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if (time == AV_NOPTS_VALUE) return;
  if (lastKeyTime != AV_NOPTS_VALUE && time > lastKeyTime) {
    const double interval = static_cast<double>(time - lastKeyTime) * av_q2d(timeBase);
    if (interval > 0 && interval <= kLongestKeyInterval) keyInterval = interval;
  }
  lastKeyTime = time;
}

bool DecodeDemand::Decode(AVCodecContext* decoder, const AVPacket& packet, const CameraSource::Demand& demand) {
  if (IsKey(packet)) MeasureKeyFrame(packet);
  const bool everyPicture = demand.everyPicture || !shownAny;
  if (intraOnly) return everyPicture || demand.pictureDue;

  AVDiscard wanted = AVDISCARD_DEFAULT;
  if (!everyPicture) {
    const bool keyFramesServe =
        keyInterval > 0 && demand.fastestCap * keyInterval <= kKeyFrameRateSlack;
    wanted = keyFramesServe ? AVDISCARD_NONKEY : AVDISCARD_NONREF;
  }
  // The pictures between two key frames refer to ones that were skipped:
  // more is decoded again from the next key frame on.
  if (skipping == AVDISCARD_NONKEY && wanted != AVDISCARD_NONKEY && !IsKey(packet)) wanted = AVDISCARD_NONKEY;
  skipping = wanted;
  decoder->skip_frame = wanted;
  return true;
}

bool DecodeDemand::ExpectsPicture(const AVPacket& packet) const {
  return skipping != AVDISCARD_NONKEY || IsKey(packet);
}
