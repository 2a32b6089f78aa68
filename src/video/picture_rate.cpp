#include "video/picture_rate.h"

bool PictureRateCap::Take(Clock::time_point now, int picturesPerSecond) {
  if (picturesPerSecond <= 0) {
    cap = 0;
    return true;
  }
  if (picturesPerSecond != cap) {
    cap = picturesPerSecond;
    period = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds{1}) / picturesPerSecond;
    nextTurn = now;
  }
  // Pictures come with some jitter around their turn: one a little early
  // still takes it, instead of leaving the key a whole camera interval late.
  if (now + period / 8 < nextTurn) return false;
  // Turns are kept on the grid so the rate holds on average; after a gap in
  // the camera's pictures the grid starts again rather than catching up.
  nextTurn = nextTurn + period < now ? now + period : nextTurn + period;
  return true;
}
