/*
 * Turns FFmpeg results into the short texts of a key's detail line. Error codes map to fixed
 * reasons, and a generic code falls back on FFmpeg's last logged error. A process-wide log
 * callback, set once by Install, copies error lines into the string that the FfmpegErrorCapture
 * alive on the logging thread points at. It also masks passwords in console lines that carry a
 * URL.
 */
#include "video/stream_detail.h"

#include "support/url_secrets.h"
#include "video/socket_errors.h"

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

constexpr char kTimes[] = " \u00D7 ";
constexpr char kDot[] = " \u00B7 ";

// Null while no capture exists on this thread; each thread has its own.
thread_local std::string* capturedError = nullptr;

void LogAndCapture(void* source, int level, const char* format, va_list arguments) {
  // FFmpeg's levels grow less severe with their number, so this keeps error, fatal and panic
  // lines.
  if (capturedError != nullptr && level <= AV_LOG_ERROR) {
    va_list copy;
    // The arguments are read again below, and a va_list can be walked only once, so each use takes
    // its own copy.
    va_copy(copy, arguments);
    char line[512];
    // Messages longer than 511 characters are cut.
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    std::string text(line);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // A line of blanks only leaves the previous message in place.
    if (!text.empty()) *capturedError = text;
  }
  if (level <= av_log_get_level()) {
    // FFmpeg may name the input, password and all; such a line goes out masked.
    va_list copy;
    va_copy(copy, arguments);
    char line[1024];
    int printPrefix = 1;
    // The line is formatted with FFmpeg's own context prefix, as the default callback would print
    // it.
    av_log_format_line2(source, level, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    const std::string text(line);
    // A line with "://" and '@' may carry user:password@host. It is written masked, and the
    // default callback is skipped so it is not printed twice.
    if (text.find("://") != std::string::npos && text.find('@') != std::string::npos) {
      std::fputs(MaskUrlPasswords(text).c_str(), stderr);
      return;
    }
  }
  av_log_default_callback(source, level, format, arguments);
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Four common codecs get familiar names. Any other takes FFmpeg's descriptor name in capitals, so
// "av1" becomes "AV1".
std::string CodecName(AVCodecID codec) {
  switch (codec) {
    case AV_CODEC_ID_H264: return "H.264";
    case AV_CODEC_ID_HEVC: return "H.265";
    case AV_CODEC_ID_MJPEG: return "MJPEG";
    case AV_CODEC_ID_MPEG4: return "MPEG-4";
    default: break;
  }
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  std::string name = descriptor != nullptr ? descriptor->name : "unknown codec";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Whole rates as they are ("25"), others to two places without trailing zeros ("29.97", "12.5").
std::string Rate(AVRational rate) {
  // 30000/1001 prints "29.97". 25/1 prints "25.00", then drops its zeros and the dot to give "25".
  // The "%.2f" format always has a dot, so the loop stops there at the latest.
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", av_q2d(rate));
  std::string out(text);
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// FFmpeg answers a name that does not resolve with a bare input/output error.
bool NameNotFound(const std::string& lastError) { return StartsWith(lastError, "Failed to resolve hostname"); }

}  // namespace

std::string FailureReason(int averror, const std::string& lastError) {
  // Checked before the code, since such a failure arrives as a bare input/output error.
  if (NameNotFound(lastError)) return "name not found";
  switch (averror) {
    case AVERROR_HTTP_BAD_REQUEST: return "400 Bad Request";
    case AVERROR_HTTP_UNAUTHORIZED: return "401 Unauthorized";
    case AVERROR_HTTP_FORBIDDEN: return "403 Forbidden";
    case AVERROR_HTTP_NOT_FOUND: return "404 Not Found";
    case AVERROR_HTTP_OTHER_4XX: return "refused by the camera (HTTP 4xx)";
    case AVERROR_HTTP_SERVER_ERROR: return "camera server error (HTTP 5xx)";
    case AVERROR(ETIMEDOUT):
    case -winsock::kTimedOut: return "timed out";
    case AVERROR(ECONNREFUSED):
    case -winsock::kConnectionRefused: return "Connection refused";
    // The C runtime of Windows has no text for these; the words are those a POSIX system gives.
    case -winsock::kConnectionReset: return "Connection reset by peer";
    case -winsock::kConnectionAborted: return "Software caused connection abort";
    case -winsock::kNetUnreachable: return "Network is unreachable";
    case -winsock::kHostUnreachable: return "No route to host";
    case AVERROR_STREAM_NOT_FOUND: return kReasonNoVideo;
    case AVERROR_DECODER_NOT_FOUND: return kReasonUnsupportedCodec;
    case AVERROR_EOF: return "the camera ended the stream";
    default: break;
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // When av_strerror does not know the code, FFmpeg's own logged message is used if there is one.
  // Otherwise the generic text av_strerror wrote is returned.
  if (av_strerror(averror, text, sizeof text) < 0 && !lastError.empty()) return lastError;
  return text;
}

std::string StreamFailureReason(int averror, bool delivered, const std::string& lastError) {
  if (averror == AVERROR_INVALIDDATA) return delivered ? kReasonBrokeOff : kReasonNoData;
  // A camera's stream that ends half-way, in a picture or in its headers,
  // reaches FFmpeg's caller as a bare input/output error.
  if (averror == AVERROR(EIO) && !NameNotFound(lastError)) return kReasonBrokeOff;
  return FailureReason(averror, lastError);
}

std::string StreamLine(int width, int height, AVCodecID codec, AVRational framesPerSecond) {
  std::string line = std::to_string(width) + kTimes + std::to_string(height) + kDot + CodecName(codec);
  // An unknown rate such as 0/0 or 0/1 is left out.
  if (framesPerSecond.num > 0 && framesPerSecond.den > 0) line += kDot + Rate(framesPerSecond) + " fps";
  return line;
}

void FfmpegErrorCapture::Install() {
  static std::once_flag once;
  // call_once sets the callback a single time, however many threads call Install.
  std::call_once(once, [] { av_log_set_callback(LogAndCapture); });
}

// From now on each error line logged on this thread overwrites last.
FfmpegErrorCapture::FfmpegErrorCapture() { capturedError = &last; }

FfmpegErrorCapture::~FfmpegErrorCapture() { capturedError = nullptr; }
