/*
 * Checks the crop geometry and cutting helpers against tables of worked numbers. ComputeCropWindow
 * turns a picture size, a zoom and a position into a window: a square, or a given shape such as
 * 2:1. ComputeBlockCellWindow splits a centred block into equal cells. FormatCropDescription
 * writes a filter-graph text. CropFrame cuts a window out of an FFmpeg frame into a new frame.
 * Position runs from -100 to 100 on each axis, with -100 at the left or top edge and 100 at the
 * right or bottom edge. The CropFrame tests build pictures with the test_pictures helpers and
 * compare samples plane by plane.
 */
#include "video/crop.h"

#include "test_pictures.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Each row gives the expected square, placed by cx = (x + 100) * (width - side) / 200, truncated.
// Example: zoom 3 on 640 x 480 at x 50, y -50 gives side 480 / 3 = 160, cx = 150 * 480 / 200 = 360
// and cy = 50 * 320 / 200 = 80.
TEST(CropWindow, FollowsTheFormulasAndKeepsOddCasesInsideThePicture) {
  struct Case {
    const char* what;
    int width, height;
    double zoom;
    int x, y;
    // cx and cy are the expected top-left corner; side is both the expected width and the expected
    // height.
    int cx, cy, side;
  };
  // Zooms that are NaN, zero, negative or below 1 all give the zoom 1 window. Zooms past the
  // height, or infinite, shrink the side to one pixel, never zero: at side 1 on 1280 x 720, cx =
  // 100 * 1279 / 200 = 639 once 639.5 is truncated. INT_MAX and INT_MIN positions must clamp to
  // the edges without overflowing.
  const Case cases[] = {
      {"zoom 2.5 on VGA, centred", 640, 480, 2.5, 0, 0, 224, 144, 192},
      {"zoom 1.5 at 720p, top-left", 1280, 720, 1.5, -100, -100, 0, 0, 480},
      {"zoom 9.99 rounds to hundredths", 1280, 720, 9.99, 0, 0, 604, 324, 72},
      {"NaN counts as 1", 1280, 720, std::nan(""), 0, 0, 280, 0, 720},
      {"zoom 0.5 counts as 1", 1280, 720, 0.5, 0, 0, 280, 0, 720},
      {"zoom 1 spans the height, centred", 1280, 720, 1, 0, 0, 280, 0, 720},
      {"zoom 2 centred", 1280, 720, 2, 0, 0, 460, 180, 360},
      {"zoom 2 bottom-left corner", 1280, 720, 2, -100, 100, 0, 360, 360},
      {"zoom 2 top-right corner", 1280, 720, 2, 100, -100, 920, 0, 360},
      {"zoom 3 off-centre on VGA", 640, 480, 3, 50, -50, 360, 80, 160},
      {"odd remainder truncates", 1281, 720, 1, 0, 0, 280, 0, 720},
      {"zoom 10 is the key's own size at 720p", 1280, 720, 10, 0, 0, 604, 324, 72},
      {"zoom 0 (setting missing) counts as 1", 1280, 720, 0, 0, 0, 280, 0, 720},
      {"negative zoom counts as 1", 1280, 720, -3, 0, 0, 280, 0, 720},
      {"portrait at zoom 1 narrows to the width", 480, 640, 1, 0, 0, 0, 80, 480},
      {"portrait at zoom 1, bottom", 480, 640, 1, 0, 100, 0, 160, 480},
      {"x beyond the right edge clamps", 1280, 720, 2, 500, 0, 920, 180, 360},
      {"y beyond the top edge clamps", 1280, 720, 2, 0, -1000, 460, 0, 360},
      {"just past the left edge clamps", 1280, 720, 2, -101, 0, 0, 180, 360},
      {"largest x does not wrap", 1280, 720, 2, INT_MAX, INT_MAX, 920, 360, 360},
      {"smallest x does not wrap", 1280, 720, 2, INT_MIN, INT_MIN, 0, 0, 360},
      {"zoom beyond the height keeps one pixel", 1280, 720, INT_MAX, 0, 0, 639, 359, 1},
      {"infinite zoom keeps one pixel", 1280, 720, HUGE_VAL, 0, 0, 639, 359, 1},
      {"empty picture gives an empty window", 0, 0, 1, 0, 0, 0, 0, 0},
  };
  // All four fields are checked, so a swapped x and y or width and height shows up; the message
  // names the row.
  for (const Case& c : cases) {
    const CropWindow window = ComputeCropWindow(c.width, c.height, c.zoom, c.x, c.y);
    EXPECT_EQ(window.x, c.cx) << c.what;
    EXPECT_EQ(window.y, c.cy) << c.what;
    EXPECT_EQ(window.width, c.side) << c.what;
    EXPECT_EQ(window.height, c.side) << c.what;
  }
}

// Whole zooms were whole numbers before decimals came; their windows must not
// move by a pixel, or every stored key would shift.
TEST(CropWindow, AWholeZoomGivesTheWindowOfTheWholeNumberFormula) {
  // Odd sizes (1281 x 719), a portrait picture and 352 x 288 exercise the truncating divisions and
  // the cap by the width.
  const int sizes[][2] = {{640, 480}, {1280, 720}, {1920, 1080}, {1281, 719}, {480, 640}, {352, 288}};
  const int offsets[] = {-100, -37, 0, 1, 50, 100};
  for (const auto& size : sizes) {
    const std::int64_t w = size[0];
    const std::int64_t h = size[1];
    for (int zoom = 1; zoom <= 10; ++zoom) {
      for (int x : offsets) {
        // Reference formula in 64-bit arithmetic: the height divided by the whole zoom, capped by
        // both sides and kept at least 1. The corner then uses the same -100..100 mapping. y is
        // passed as -x, so both axes see every offset.
        const std::int64_t side = std::max<std::int64_t>(1, std::min({h / zoom, w, h}));
        const std::int64_t cx = (x + 100) * (w - side) / 200;
        const std::int64_t cy = (-x + 100) * (h - side) / 200;
        const CropWindow window = ComputeCropWindow(size[0], size[1], zoom, x, -x);
        EXPECT_EQ(window.width, side) << w << "x" << h << " zoom " << zoom;
        EXPECT_EQ(window.height, side) << w << "x" << h << " zoom " << zoom;
        EXPECT_EQ(window.x, cx) << w << "x" << h << " zoom " << zoom << " x " << x;
        EXPECT_EQ(window.y, cy) << w << "x" << h << " zoom " << zoom << " y " << -x;
      }
    }
  }
}

// A dial's part of the touch strip is twice as wide as high, and so is its window.
TEST(CropWindow, TakesTheShapeOfADialsPartOfTheStrip) {
  struct Case {
    const char* what;
    int width, height;
    double zoom;
    int x;
    CropWindow expected;
  };
  // With Proportions{2, 1} the height follows the zoom and the width is twice that, unless twice
  // the height does not fit. Then the width is the picture's and the height is half of it.
  // Example: zoom 1 on 1280 x 720 would need 1440 wide, so it becomes 1280 x 640 at y (720 - 640)
  // / 2 = 40. On 2000 x 500 a 1000 x 500 window fits and centres at x 500.
  const Case cases[] = {
      {"zoom 1 on 16:9 takes the full width", 1280, 720, 1, 0, {0, 40, 1280, 640}},
      {"zoom 1 on 4:3 takes the full width", 640, 480, 1, 0, {0, 80, 640, 320}},
      {"zoom 2 centred", 1280, 720, 2, 0, {280, 180, 720, 360}},
      {"zoom 2 moved to the right edge", 1280, 720, 2, 100, {560, 180, 720, 360}},
      {"zoom 2 moved to the left edge", 1280, 720, 2, -100, {0, 180, 720, 360}},
      {"zoom 2.5 on VGA", 640, 480, 2.5, 0, {128, 144, 384, 192}},
      {"zoom 10 is the dial's own size at 720p", 1280, 720, 10, 0, {568, 324, 144, 72}},
      {"a picture wider than 2:1 at zoom 1 takes the full height", 2000, 500, 1, 0, {500, 0, 1000, 500}},
      {"zoom beyond the height keeps one pixel", 1280, 720, INT_MAX, 0, {639, 359, 1, 1}},
  };
  for (const Case& c : cases) {
    // y is fixed at 0, so every window stays vertically centred and only x moves.
    const CropWindow window = ComputeCropWindow(c.width, c.height, c.zoom, c.x, 0, Proportions{2, 1});
    EXPECT_EQ(window.x, c.expected.x) << c.what;
    EXPECT_EQ(window.y, c.expected.y) << c.what;
    EXPECT_EQ(window.width, c.expected.width) << c.what;
    EXPECT_EQ(window.height, c.expected.height) << c.what;
  }
}

// Dials side by side: cells of a dial's shape, one whole block with no seam.
TEST(BlockCellWindow, CellsOfADialsShapeTileTheBlockWithoutASeam) {
  struct Case {
    const char* what;
    int width, height;
    int columns;
    int top, cellWidth, cellHeight, left;
  };
  // Four 2:1 cells side by side make an 8:1 block, fitted and centred in the picture, and each
  // cell is one column of it. Example: 642 x 480 with four columns gives 160 x 80 cells (642 / 4
  // truncated) and a block 640 wide. The block starts at x (642 - 640) / 2 = 1 and y (480 - 80) /
  // 2 = 200.
  const Case cases[] = {
      {"4 dials on 720p: 1280 x 160", 1280, 720, 4, 280, 320, 160, 0},
      {"4 dials on 1080p: 1920 x 240", 1920, 1080, 4, 420, 480, 240, 0},
      {"2 dials on VGA", 640, 480, 2, 160, 320, 160, 0},
      {"1 dial is the zoom 1 window", 1280, 720, 1, 40, 1280, 640, 0},
      {"an odd width leaves the odd pixels at the sides", 642, 480, 4, 200, 160, 80, 1},
  };
  for (const Case& c : cases) {
    for (int column = 0; column < c.columns; ++column) {
      // BlockCell is {columns, rows, column, row}; here every cell lies on row 0 of a one-row
      // block.
      const CropWindow window = ComputeBlockCellWindow(c.width, c.height, {c.columns, 1, column, 0}, Proportions{2, 1});
      // Each cell starts a whole cell width after the one before, so neighbours share an edge with
      // no gap.
      EXPECT_EQ(window.x, c.left + column * c.cellWidth) << c.what << ", dial " << column + 1;
      EXPECT_EQ(window.y, c.top) << c.what;
      EXPECT_EQ(window.width, c.cellWidth) << c.what;
      EXPECT_EQ(window.height, c.cellHeight) << c.what;
    }
  }
}

TEST(BlockCellWindow, CellsTileTheLargestCentredPartWithTheBlocksProportions) {
  struct Case {
    const char* what;
    int width, height;
    BlockCell cell;
    int cx, cy, side;
  };
  // Without proportions the cells are square, with side = min(width / columns, height / rows), and
  // the block is centred. Example: 3 x 1 on 640 x 480 gives side 213 and a block 639 wide at x
  // (640 - 639) / 2 = 0, so cell 1 starts at 213 and at y (480 - 213) / 2 = 133. An index outside
  // the block, a zero block, a side of 4 / 5 = 0 and an empty picture all give an all-zero window.
  const Case cases[] = {
      {"3 x 2 on 16:9 takes the full height", 1920, 1080, {3, 2, 0, 0}, 150, 0, 540},
      {"3 x 2 on 16:9, bottom right", 1920, 1080, {3, 2, 2, 1}, 1230, 540, 540},
      {"3 x 1 on 4:3 takes the full width", 640, 480, {3, 1, 1, 0}, 213, 133, 213},
      {"2 x 2 on 4:3, top right", 640, 480, {2, 2, 1, 0}, 320, 0, 240},
      {"1 x 1 is the centred square", 1280, 720, {1, 1, 0, 0}, 280, 0, 720},
      {"a column on a portrait picture", 480, 640, {1, 3, 0, 2}, 133, 426, 213},
      {"a cell outside the block is empty", 640, 480, {2, 2, 2, 0}, 0, 0, 0},
      {"no block is empty", 640, 480, {0, 0, 0, 0}, 0, 0, 0},
      {"more keys than pixels is empty", 4, 4, {5, 1, 0, 0}, 0, 0, 0},
      {"an empty picture is empty", 0, 0, {1, 1, 0, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const CropWindow window = ComputeBlockCellWindow(c.width, c.height, c.cell);
    EXPECT_EQ(window.x, c.cx) << c.what;
    EXPECT_EQ(window.y, c.cy) << c.what;
    EXPECT_EQ(window.width, c.side) << c.what;
    EXPECT_EQ(window.height, c.side) << c.what;
  }
}

TEST(CropDescription, FillsTheTemplateInOrder) {
  char buffer[512];
  // The arguments are picture width, height and pixel format number, then the crop's x, y, width
  // and height, in the order the template shows them.
  FormatCropDescription(buffer, 1280, 720, 0, 460, 180, 360, 360);
  EXPECT_STREQ(buffer,
               "buffer=video_size=1280x720:pix_fmt=0:time_base=1/1:pixel_aspect=0/1[in];"
               "[in]crop=x=460:y=180:out_w=360:out_h=360:exact=1[out];[out]buffersink");
}

TEST(CropDescription, ExtremeNumbersStayInsideTheBuffer) {
  char buffer[512];
  // Every number at INT_MIN, the longest decimal an int prints, must still fit in 512 bytes and
  // appear whole in the crop clause.
  FormatCropDescription(buffer, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN);
  EXPECT_LT(std::string(buffer).size(), sizeof buffer);
  EXPECT_NE(std::string(buffer).find("crop=x=-2147483648:"), std::string::npos);
}

// The windows at zoom 2 of a 128 x 64 picture are 32 x 32 and sit wholly in
// one quadrant when pushed to a corner.
TEST(CropFrame, CutsTheQuadrantTheWindowPointsAt) {
  struct Corner {
    int x, y, quadrant;
  };
  // Quadrants are numbered 0 top-left, 1 top-right, 2 bottom-left and 3 bottom-right, which
  // matches y -100 at the top.
  const Corner corners[] = {{-100, -100, 0}, {100, -100, 1}, {-100, 100, 2}, {100, 100, 3}};
  // The formats cover planar 4:2:0, full-range 4:2:2, 4:4:4, packed RGB and semi-planar NV12.
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_RGB24,
                                   AV_PIX_FMT_NV12};

  for (AVPixelFormat format : formats) {
    const ffmpeg::Frame picture = MakeQuadrantPicture(format, 128, 64, kQuadrantColours);
    for (const Corner& corner : corners) {
      SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << " quadrant " << corner.quadrant);
      // At zoom 2 the side is 64 / 2 = 32, and the corners land at x 0 or 96 and y 0 or 32, each
      // wholly inside one quadrant.
      const CropWindow window = ComputeCropWindow(128, 64, 2, corner.x, corner.y);
      const ffmpeg::Frame cut = CropFrame(picture.get(), window.x, window.y, window.width, window.height);
      ASSERT_TRUE(cut);
      EXPECT_EQ(cut->width, 32);
      EXPECT_EQ(cut->height, 32);
      EXPECT_EQ(cut->format, format);

      // A 2 x 2 picture in one colour gives reference samples in the same format, so the helper
      // alone converts the colour into each layout.
      const ffmpeg::Frame expected = MakeQuadrantPicture(format, 2, 2, {{kQuadrantColours[corner.quadrant],
                                                                          kQuadrantColours[corner.quadrant],
                                                                          kQuadrantColours[corner.quadrant],
                                                                          kQuadrantColours[corner.quadrant]}});
      // Only the top-left 16 x 16 of each component is compared, which stays inside the 16 x 16
      // chroma planes that 4:2:0 leaves from a 32 x 32 window.
      for (int component = 0; component < 3; ++component) {
        for (int y = 0; y < 16; ++y) {
          for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(SampleAt(*cut, component, x, y), SampleAt(*expected, component, 0, 0))
                << "component " << component << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(CropFrame, TakesEverySampleFromTheWindowsOwnPlace) {
  struct Case {
    const char* what;
    int cx, cy, side;
  };
  // Odd places: the middle cell of a block of three keys on 640 pixels starts at 213.
  const Case cases[] = {{"even place", 46, 18, 40}, {"odd place", 45, 17, 40}, {"a block's middle cell", 213, 3, 60}};
  // Planar layouts with each chroma subsampling, chroma interleaved in one
  // plane (an odd place must not start on the second chroma byte), and packed.
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P,
                                   AV_PIX_FMT_NV12,    AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR0};
  for (const AVPixelFormat format : formats) {
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    const ffmpeg::Frame picture = MakePatternPicture(format, 320, 96);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << ", " << c.what);
      const ffmpeg::Frame cut = CropFrame(picture.get(), c.cx, c.cy, c.side, c.side);
      ASSERT_TRUE(cut);
      ASSERT_EQ(cut->width, c.side);
      ASSERT_EQ(cut->height, c.side);
      for (int component = 0; component < 3; ++component) {
        // Chroma is cut from the window's place halved, as the crop filter cuts it.
        const bool chroma = !(layout->flags & AV_PIX_FMT_FLAG_RGB) && component > 0;
        const int shiftX = chroma ? layout->log2_chroma_w : 0;
        const int shiftY = chroma ? layout->log2_chroma_h : 0;
        // The loops walk the window's side shifted the same way. A 40-pixel window thus checks 20
        // chroma samples per row in 4:2:0, and an odd place such as 45, 17 starts the 4:2:0 chroma
        // at 22, 8.
        for (int y = 0; y < (c.side >> shiftY); ++y) {
          for (int x = 0; x < (c.side >> shiftX); ++x) {
            ASSERT_EQ(SampleAt(*cut, component, x, y),
                      SampleAt(*picture, component, (c.cx >> shiftX) + x, (c.cy >> shiftY) + y))
                << "component " << component << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(CropFrame, ResultOutlivesTheCallersPicture) {
  ffmpeg::Frame picture = MakePatternPicture(AV_PIX_FMT_YUV420P, 64, 64);
  const int before = SampleAt(*picture, 0, 10, 12);
  // The window starts at (8, 8), so the picture's luma sample at (10, 12) must show up at (2, 4)
  // in the cut.
  const ffmpeg::Frame cut = CropFrame(picture.get(), 8, 8, 32, 32);
  ASSERT_TRUE(cut);
  // The caller's picture is untouched and still its own.
  EXPECT_EQ(picture->width, 64);
  EXPECT_EQ(SampleAt(*picture, 0, 10, 12), before);
  // Freeing the caller's frame must leave the cut readable, so the cut cannot depend on the caller
  // keeping that frame.
  picture.reset();
  EXPECT_EQ(SampleAt(*cut, 0, 2, 4), before);
}

TEST(CropFrame, GivesNothingForWindowsAndPicturesThatCannotBeCut) {
  struct Case {
    const char* what;
    AVPixelFormat format;
    int width, height;
    int cx, cy, outWidth, outHeight;
  };
  // The window 482 tall is only two rows too many, so the check must be exact.
  const Case cases[] = {
      {"window wider than the picture", AV_PIX_FMT_YUV420P, 480, 640, 0, 0, 640, 640},
      {"window taller than the picture", AV_PIX_FMT_YUV420P, 640, 480, 0, 0, 480, 482},
      {"negative window", AV_PIX_FMT_YUV420P, 64, 64, 0, 0, -8, -8},
      {"picture without a pixel format", AV_PIX_FMT_NONE, 64, 64, 0, 0, 32, 32},
      {"empty picture", AV_PIX_FMT_YUV420P, 0, 0, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // The helper needs a real format to fill the pixels, so the test clears the format only after
    // filling.
    const AVPixelFormat filled = c.format == AV_PIX_FMT_NONE ? AV_PIX_FMT_YUV420P : c.format;
    const ffmpeg::Frame picture = MakeQuadrantPicture(filled, c.width, c.height, kQuadrantColours);
    picture->format = c.format;
    EXPECT_FALSE(CropFrame(picture.get(), c.cx, c.cy, c.outWidth, c.outHeight)) << c.what;
  }
  // A null frame also gives no cut.
  EXPECT_FALSE(CropFrame(nullptr, 0, 0, 1, 1));
}

}  // namespace
