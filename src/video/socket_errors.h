#pragma once

// FFmpeg for Windows passes most Winsock errors on as their negated WSAE
// numbers, which no POSIX errno takes, so both sets can stand side by side
// in one switch.

namespace winsock {

inline constexpr int kNetDown = 10050;
inline constexpr int kNetUnreachable = 10051;
inline constexpr int kNetReset = 10052;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostDown = 10064;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kTryAgain = 11002;  // a name lookup that failed for now

}  // namespace winsock
