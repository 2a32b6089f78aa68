/*
 * Checks NeedOf, the picture size a camera is asked for to serve a key's view, against worked
 * sizes, and checks through KeyWindow that a picture of exactly that size still leaves the key's
 * window at least the key's own pixels each way.
 */
#include "video/picture_need.h"

#include "video/key_reporter.h"
#include "video/key_window.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

KeyView View(int width, int height, double zoom, BlockCell block = {}) {
  KeyView view;
  view.width = width;
  view.height = height;
  view.zoom = zoom;
  view.block = block;
  return view;
}

// What an onvif:// camera's stream is chosen by: a picture of the need's size
// gives the key's window at least the key's own pixels, each way.
TEST(PictureNeed, GivesTheWindowTheKeysOwnPixelsInItsShape) {
  struct Case {
    const char* what;
    KeyView view;
    PictureNeed need;
  };
  // The need is the key's size times the zoom, rounded up (72 × 1.25 = 90); in the block cases the
  // expected need is the key's size times the block's first two numbers (96 × 3 = 288, 96 × 2 =
  // 192), whatever the zoom.
  const Case cases[] = {
      {"a 72-pixel key at zoom 1", View(72, 72, 1), {72, 72}},
      {"a 72-pixel key at zoom 4", View(72, 72, 4), {288, 288}},
      {"a 72-pixel key at zoom 1.25 rounds up", View(72, 72, 1.25), {90, 90}},
      {"a dial at zoom 1: its 200 x 100 part of the strip", View(200, 100, 1), {200, 100}},
      {"a dial at zoom 3", View(200, 100, 3), {600, 300}},
      {"a dial at zoom 2.5", View(200, 100, 2.5), {500, 250}},
      {"a zoom below 1 counts as 1", View(200, 100, 0.5), {200, 100}},
      {"no zoom at all counts as 1", View(200, 100, std::numeric_limits<double>::quiet_NaN()), {200, 100}},
      {"a 3 x 2 block of 96-pixel keys", View(96, 96, 4, {3, 2, 1, 1}), {288, 192}},
      {"4 dials across the strip", View(200, 100, 7, {4, 1, 2, 0}), {800, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PictureNeed need = NeedOf(c.view);
    EXPECT_EQ(need.width, c.need.width);
    EXPECT_EQ(need.height, c.need.height);
    const CropWindow window = KeyWindow(need.width, need.height, c.view);
    EXPECT_GE(window.width, c.view.width);
    EXPECT_GE(window.height, c.view.height);
  }
}

// A zoom of 1e300 times 200 is far beyond an int, so only a size above the key's, kept in its 2:1
// shape, is asked for.
TEST(PictureNeed, AnEndlessZoomStillAsksForAPictureSize) {
  const PictureNeed need = NeedOf(View(200, 100, 1e300));
  EXPECT_GT(need.width, 200);
  EXPECT_EQ(need.width, 2 * need.height);
}

}  // namespace
