#include "video/reconnect_policy.h"

#include "video/socket_errors.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cstdlib>

namespace {

using std::chrono::milliseconds;

constexpr ReconnectTiming kUserTiming{100, milliseconds{5000}, milliseconds{1000}, milliseconds{30000},
                                      milliseconds{5000}, milliseconds{60000}};
constexpr ReconnectTiming kShortTiming{2, milliseconds{500}, milliseconds{250}, milliseconds{1000},
                                       milliseconds{1000}, milliseconds{3000}};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

const ReconnectTiming& ReconnectTiming::Current() {
  static const bool shortened = std::getenv("KEYCAM_SHORT_RECONNECT") != nullptr;
  return shortened ? kShortTiming : kUserTiming;
}

bool MayComeBack(int averror, const std::string& lastError) {
  // FFmpeg answers a name that does not resolve (yet) with a bare input/output error.
  if (StartsWith(lastError, "Failed to resolve hostname")) return true;
  switch (averror) {
    // A camera or network that is away, restarting or busy.
    case AVERROR(ECONNREFUSED):
    case AVERROR(ETIMEDOUT):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH):
    case AVERROR(ENETDOWN):
    case AVERROR(ENETRESET):
    case AVERROR(ECONNRESET):
    case AVERROR(ECONNABORTED):
    case AVERROR(EPIPE):
    case AVERROR(EAGAIN):
    case AVERROR(EIO):
#ifdef EHOSTDOWN
    case AVERROR(EHOSTDOWN):
#endif
    case -winsock::kNetDown:
    case -winsock::kNetUnreachable:
    case -winsock::kNetReset:
    case -winsock::kConnectionAborted:
    case -winsock::kConnectionReset:
    case -winsock::kTimedOut:
    case -winsock::kConnectionRefused:
    case -winsock::kHostDown:
    case -winsock::kHostUnreachable:
    case -winsock::kTryAgain:
    // The camera's server failing, or a stream that ends at once: nothing, or
    // too little to tell what it is, came before the end.
    case AVERROR_HTTP_SERVER_ERROR:
    case AVERROR_EOF:
    case AVERROR_INVALIDDATA:
      return true;
    default:
      // Refused credentials (401, 403) and every other refusal, an unknown
      // protocol, a missing file, a malformed address.
      return false;
  }
}
