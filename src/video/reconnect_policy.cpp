#include "video/reconnect_policy.h"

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

// FFmpeg for Windows passes most Winsock errors on as their negated WSAE
// numbers, which no POSIX errno takes, so both sets can stand side by side.
constexpr int kWinsockNetDown = 10050;
constexpr int kWinsockNetUnreachable = 10051;
constexpr int kWinsockNetReset = 10052;
constexpr int kWinsockConnectionAborted = 10053;
constexpr int kWinsockConnectionReset = 10054;
constexpr int kWinsockTimedOut = 10060;
constexpr int kWinsockConnectionRefused = 10061;
constexpr int kWinsockHostDown = 10064;
constexpr int kWinsockHostUnreachable = 10065;
constexpr int kWinsockTryAgain = 11002;  // a name lookup that failed for now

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
    case -kWinsockNetDown:
    case -kWinsockNetUnreachable:
    case -kWinsockNetReset:
    case -kWinsockConnectionAborted:
    case -kWinsockConnectionReset:
    case -kWinsockTimedOut:
    case -kWinsockConnectionRefused:
    case -kWinsockHostDown:
    case -kWinsockHostUnreachable:
    case -kWinsockTryAgain:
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
