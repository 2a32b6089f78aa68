#pragma once

#include <chrono>

// Lets a key show at most so many pictures a second, evenly spread: each
// picture is asked about as it comes, and a skipped one costs nothing more.
// A doorbell or a parking space needs a few pictures a second, not the
// camera's 25 or 30, and every picture shown costs a crop, a scale and an
// encoding.
class PictureRateCap {
public:
  using Clock = std::chrono::steady_clock;

  // Whether the picture that came at now is shown; picturesPerSecond 0 (or
  // less) lets every picture through. A change of the cap counts from now.
  bool Take(Clock::time_point now, int picturesPerSecond);
  // The earliest time at which Take lets a picture through, as the cap stands.
  Clock::time_point Due() const { return cap > 0 ? nextTurn - period / 8 : Clock::time_point::min(); }

private:
  int cap = 0;
  Clock::duration period{};
  Clock::time_point nextTurn{};
};
