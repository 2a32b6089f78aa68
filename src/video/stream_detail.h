#pragma once

// The detail line under a key's status: why a stream failed, or what it is.

#include <cstdint>  // FFmpeg's headers need UINT64_C in C++

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/rational.h>
}

#include <string>

// A short reason for an FFmpeg error code ("Connection refused", "401
// Unauthorized", "timed out", "name not found"). lastError is the last error
// message FFmpeg logged on the same thread, which names a failure that the
// code leaves generic.
std::string FailureReason(int averror, const std::string& lastError = std::string());

// FFmpeg's "Invalid data found when processing input" says the same of a
// camera that never sent a thing and of one that stopped half-way: delivered
// tells them apart. Its bare "Input/output error" is a stream that broke off.
// Other errors read as FailureReason's.
std::string StreamFailureReason(int averror, bool delivered, const std::string& lastError = std::string());

inline constexpr char kReasonNoVideo[] = "no video stream";
inline constexpr char kReasonNoData[] = "no data from the camera";
inline constexpr char kReasonBrokeOff[] = "the stream broke off";
inline constexpr char kReasonUnsupportedCodec[] = "unsupported codec";

// Follows the stream line of an RTSP camera that streams over UDP only.
inline constexpr char kDetailOverUdp[] = " \u00B7 RTSP over UDP";

// "1280 × 720 · H.264 · 25 fps" in UTF-8; without the rate when it is unknown.
std::string StreamLine(int width, int height, AVCodecID codec, AVRational framesPerSecond);

// While one exists, FFmpeg's error messages on its thread are kept for
// FailureReason; they still reach the console as before. Install() must run
// before any thread logs through FFmpeg.
class FfmpegErrorCapture {
public:
  static void Install();
  FfmpegErrorCapture();
  ~FfmpegErrorCapture();
  FfmpegErrorCapture(const FfmpegErrorCapture&) = delete;
  FfmpegErrorCapture& operator=(const FfmpegErrorCapture&) = delete;

  // The last error message, trimmed; empty when there was none.
  const std::string& Last() const { return last; }
  void Clear() { last.clear(); }

private:
  std::string last;
};
