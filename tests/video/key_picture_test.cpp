#include "video/key_picture.h"

#include "test_pictures.h"
#include "video/crop.h"
#include "video/key_window.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The key's quadrants, probed well clear of the edges that bicubic scaling
// and JPEG blocks blur.
void ExpectQuadrants(const AVFrame& key, const Quadrants& expected, int tolerance) {
  const int probeWidth = key.width / 6;
  const int probeHeight = key.height / 6;
  for (int q = 0; q < 4; ++q) {
    const int x = (q % 2 == 0 ? key.width / 4 : 3 * key.width / 4) - probeWidth / 2;
    const int y = (q < 2 ? key.height / 4 : 3 * key.height / 4) - probeHeight / 2;
    const Rgb seen = MeanColour(key, x, y, probeWidth, probeHeight);
    EXPECT_TRUE(CloseColours(seen, expected[q], tolerance))
        << "quadrant " << q << ": " << seen << ", expected " << expected[q];
  }
}

Quadrants AllOf(const Rgb& colour) { return {{colour, colour, colour, colour}}; }

// The key's picture made from scratch: a new scaler and a new encoder.
std::string FreshKeyPicture(const AVFrame& picture, const KeyView& view) {
  const CropWindow window = KeyWindow(picture.width, picture.height, view);
  const ffmpeg::Frame cut = CropFrame(&picture, window.x, window.y, window.width, window.height);
  const ffmpeg::Frame key = cut ? ScalePicture(cut.get(), view.width, view.height) : nullptr;
  std::string text;
  if (!key || EncodeKeyImage(nullptr, key.get(), text) != 1) return std::string();
  return text;
}

// One key's worker keeps its scaler and encoder from picture to picture: each
// picture here differs from the one before in what they were set up for (the
// camera's size, pixel format or range, the window's size, the key's size),
// and must still come out whole, in its own colours and at the key's size,
// the very JPEG that a new scaler and encoder make of it.
TEST(KeyPictureMaker, EachPictureIsRightAfterTheCameraOrTheKeyChanges) {
  struct Case {
    const char* what;
    AVPixelFormat format;
    AVColorRange range;
    int width, height;
    KeyView view;
    Quadrants expected;
  };
  auto view = [](int width, int height, double zoom = 1, int x = 0, int y = 0) {
    KeyView v;
    v.width = width;
    v.height = height;
    v.zoom = zoom;
    v.x = x;
    v.y = y;
    return v;
  };
  const Quadrants& q = kQuadrantColours;
  const Case cases[] = {
      {"the first picture", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 320, 240, view(72, 72), q},
      {"the window moves to a corner", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 320, 240, view(72, 72, 2, 100, 100),
       AllOf(q[3])},
      {"the camera's resolution changes", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 640, 360, view(72, 72), q},
      {"full range at the same size", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 640, 360, view(72, 72), q},
      {"4:2:2 at the same size", AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_UNSPECIFIED, 640, 360, view(72, 72), q},
      {"packed RGB at the same size", AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, 640, 360, view(72, 72), q},
      // Cut through a filter graph, which turns it planar first.
      {"packed 4:2:2, as webcams send", AV_PIX_FMT_YUYV422, AVCOL_RANGE_MPEG, 640, 360, view(72, 72), q},
      {"a larger key", AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, 640, 360, view(144, 144), q},
      {"a dial's part of the strip", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 640, 360, view(200, 100), q},
      {"back to the first", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 320, 240, view(72, 72), q},
  };
  KeyPictureMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ffmpeg::Frame picture = MakeQuadrantPicture(c.format, c.width, c.height, kQuadrantColours, c.range);
    std::string text;
    ASSERT_TRUE(maker.KeyPicture(*picture, c.view, text));
    const ffmpeg::Frame key = DecodeJpeg(Base64Decode(text));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->width, c.view.width);
    EXPECT_EQ(key->height, c.view.height);
    EXPECT_EQ(key->color_range, AVCOL_RANGE_JPEG);
    ExpectQuadrants(*key, c.expected, 12);
    EXPECT_EQ(text, FreshKeyPicture(*picture, c.view));

    // The preview between key pictures, as an open settings page has it.
    int width = 0;
    int height = 0;
    ASSERT_TRUE(maker.PreviewPicture(*picture, text, width, height));
    const ffmpeg::Frame preview = DecodeJpeg(Base64Decode(text));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, width);
    EXPECT_EQ(preview->height, height);
    EXPECT_EQ(width, std::min(c.width, kPreviewWidth));
    ExpectQuadrants(*preview, kQuadrantColours, 12);
  }
}

}  // namespace
