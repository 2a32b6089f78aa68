#include "video/decode_watch.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

// Pictures at a steady rate, each either decoded ('o') or not ('x'): after
// which packet, if any, decoding counts as failed for good.
TEST(DecodeWatch, GivesUpOnlyWhenPicturesStayAwayForManyPacketsAndSeconds) {
  struct Case {
    const char* what;
    std::chrono::milliseconds interval;
    std::string packets;
    int failsAt;  // 1-based packet, or 0: never
  };
  const std::string damagedRun(40, 'x');
  const Case cases[] = {
      {"one damaged in ten at 20/s", 50ms, "oooooooooxoooooooooxoooooooooxooooooooox", 0},
      {"burst of 40 damaged at 60/s: under a second", 16ms, "o" + damagedRun + "o", 0},
      {"slow camera, three damaged in a row", 2000ms, "ooxxxoo", 0},
      {"everything damaged at 20/s: five seconds", 50ms, std::string(150, 'x'), 100},
      {"everything damaged at 1/s: twenty-five packets", 1000ms, std::string(40, 'x'), 25},
      {"a picture restarts the count", 50ms, std::string(99, 'x') + "o" + std::string(99, 'x'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeWatch::Clock::time_point now{};
    DecodeWatch watch(now);
    int failedAt = 0;
    for (std::size_t i = 0; i < c.packets.size() && failedAt == 0; ++i) {
      now += c.interval;
      if (c.packets[i] == 'o') watch.Picture(now);
      else if (watch.NoPicture(now)) failedAt = static_cast<int>(i) + 1;
    }
    EXPECT_EQ(failedAt, c.failsAt);
  }
}
