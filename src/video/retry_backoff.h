#pragma once

#include <algorithm>
#include <chrono>

// The wait before an attempt that the reconnect countdown does not pace (after
// a stream that could not be read, or whose decoding failed): one second, then
// doubling while the failures go on, up to half a minute. A broken camera is
// then tried at most once a second at first and rarely later, and a camera
// that is mended still comes back within half a minute.
class RetryBackoff {
public:
  static constexpr std::chrono::milliseconds kFirst{1000};
  static constexpr std::chrono::milliseconds kLongest{30000};

  // Nothing to wait for: no failure since the last working stream.
  std::chrono::milliseconds Current() const { return current; }
  void Failed() { current = current.count() == 0 ? kFirst : std::min(current * 2, kLongest); }
  void Worked() { current = std::chrono::milliseconds{0}; }

private:
  std::chrono::milliseconds current{0};
};
