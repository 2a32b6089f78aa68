#pragma once

#include <algorithm>
#include <chrono>

// A wait that starts at first and doubles while the failures go on, up to
// longest; a working stream resets it.
class RetryBackoff {
public:
  RetryBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest) : first(first), longest(longest) {}

  // Nothing to wait for: no failure since the last working stream.
  std::chrono::milliseconds Current() const { return current; }
  void Failed() { current = current.count() == 0 ? first : std::min(current * 2, longest); }
  void Worked() { current = std::chrono::milliseconds{0}; }

private:
  std::chrono::milliseconds first;
  std::chrono::milliseconds longest;
  std::chrono::milliseconds current{0};
};
