#include "video/decode_demand.h"

extern "C" {
#include <libavcodec/codec_desc.h>
}

#include <algorithm>

namespace {

// Key frames come on the stream's clock, but a camera's is not exact: a cap
// a little above the measured key-frame rate is still served by key frames.
constexpr double kKeyFrameRateSlack = 1.1;
// Key frames alone are trusted once this many intervals in a row agree ...
constexpr std::size_t kAgreeingIntervals = 3;
// ... within this much of each other.
constexpr double kAgreement = 0.25;
// A key frame this many intervals late is overdue: the camera has stretched
// its GOP, and the interval is measured anew.
constexpr double kOverdue = 1.5;

bool IsKeyPacket(const AVPacket& packet) { return (packet.flags & AV_PKT_FLAG_KEY) != 0; }

std::int64_t TimeOf(std::int64_t first, std::int64_t second) { return first != AV_NOPTS_VALUE ? first : second; }

}  // namespace

DecodeDemand::DecodeDemand(const AVCodecContext* decoder, AVRational timeBase)
    : intraOnly([decoder] {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder->codec_id);
        return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY) != 0;
      }()),
      timeBase(timeBase) {}

void DecodeDemand::PictureDecoded(const AVFrame& picture) {
  shownAny = true;
  const bool whole = picture.key_frame != 0 && picture.pict_type == AV_PICTURE_TYPE_I;
  if (picture.pict_type == AV_PICTURE_TYPE_B || (skipping == AVDISCARD_NONKEY && !whole)) keyFramesUnsure = true;
  if (!whole) return;
  const std::int64_t time = TimeOf(picture.best_effort_timestamp, picture.pts);
  if (time == AV_NOPTS_VALUE) return;
  if (lastKeyTime != AV_NOPTS_VALUE && time > lastKeyTime) {
    intervals.push_back(static_cast<double>(time - lastKeyTime) * av_q2d(timeBase));
    if (intervals.size() > kAgreeingIntervals) intervals.pop_front();
  }
  lastKeyTime = time;
}

double DecodeDemand::KeyFrameInterval() const {
  if (intervals.size() < kAgreeingIntervals) return 0;
  const auto [shortest, longest] = std::minmax_element(intervals.begin(), intervals.end());
  if (*shortest <= 0 || *longest > *shortest * (1 + kAgreement)) return 0;
  return *longest;
}

bool DecodeDemand::KeyFrameOverdue(const AVPacket& packet) const {
  const double interval = KeyFrameInterval();
  const std::int64_t time = TimeOf(packet.pts, packet.dts);
  if (interval <= 0 || lastKeyTime == AV_NOPTS_VALUE || time == AV_NOPTS_VALUE) return false;
  return static_cast<double>(time - lastKeyTime) * av_q2d(timeBase) > kOverdue * interval;
}

bool DecodeDemand::Decode(AVCodecContext* decoder, const AVPacket& packet, const CameraSource::Demand& demand) {
  const bool everyPicture = demand.everyPicture || !shownAny;
  if (intraOnly) return everyPicture || demand.pictureDue;
  if (decoder->has_b_frames > 0) keyFramesUnsure = true;

  const bool overdue = skipping == AVDISCARD_NONKEY && KeyFrameOverdue(packet);
  if (overdue) intervals.clear();
  AVDiscard wanted = AVDISCARD_DEFAULT;
  if (!everyPicture) {
    const double interval = KeyFrameInterval();
    const bool keyFramesServe =
        !keyFramesUnsure && interval > 0 && demand.fastestCap * interval <= kKeyFrameRateSlack;
    wanted = keyFramesServe ? AVDISCARD_NONKEY : AVDISCARD_NONREF;
  }
  // The pictures between two key frames refer to ones that were skipped:
  // more is decoded again from the next key frame on. Not so once that is
  // overdue: the scene is quiet while a camera stretches its GOP, so the
  // pictures made against the last key frame are close, and a key that
  // freezes for the whole stretch is not.
  if (skipping == AVDISCARD_NONKEY && wanted != AVDISCARD_NONKEY && !IsKeyPacket(packet) && !overdue)
    wanted = AVDISCARD_NONKEY;
  skipping = wanted;
  decoder->skip_frame = wanted;
  return true;
}

bool DecodeDemand::ExpectsPicture(const AVPacket& packet) const {
  // A decoder that skips anything may skip this packet's picture, unless it is a key frame.
  return skipping == AVDISCARD_DEFAULT || IsKeyPacket(packet);
}
