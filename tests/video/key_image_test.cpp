/*
 * Tests the key image path end to end. Base64Encode turns bytes into text, EncodeKeyImage
 * compresses a frame to JPEG and writes it as Base64 into the caller's string, and
 * ScaleToKeyPicture resizes a camera picture to a 72 x 72 full-range YUV 4:2:0 key picture.
 * Results are decoded back with Base64Decode and DecodeJpeg, and each quadrant's mean colour is
 * compared with kQuadrantColours, with a looser tolerance after JPEG. The last test runs crop,
 * scale and encode from four threads that share one picture and one codec context.
 */
#include "video/key_image.h"

#include "test_pictures.h"
#include "video/crop.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The string's chars are reinterpreted as bytes, so test vectors can be written as text, including
// zero bytes when the string is built with an explicit length.
std::string Base64Of(const std::string& text) {
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Four characters for each started group of three bytes; n = 4 gives 4 * 2 = 8, two of them
// padding.
std::size_t Base64Length(std::size_t n) { return 4 * ((n + 2) / 3); }

// Centres of the key's quadrants, well clear of the edges that bicubic
// scaling and JPEG blocks blur.
constexpr int kQuadrantProbe[4][2] = {{12, 12}, {48, 12}, {12, 48}, {48, 48}};
// Side of the square sampled at each probe point.
constexpr int kProbeSide = 12;

// A decoder context as the worker has one, with the two fields the encoder copies.
ffmpeg::CodecContext SourceContext(std::int64_t bitRate, AVRational timeBase) {
  // The context is allocated with no codec, so only the two fields set below differ from the
  // defaults.
  ffmpeg::CodecContext context(avcodec_alloc_context3(nullptr));
  context->bit_rate = bitRate;
  context->time_base = timeBase;
  return context;
}

// The key image text decoded back into a picture.
ffmpeg::Frame DecodeKeyImage(const std::string& text) { return DecodeJpeg(Base64Decode(text)); }

TEST(Base64Encode, MatchesTheStandardVectors) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Empty input gives empty text, and one or two leftover bytes end in two or one '='.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
      {std::string("\xFF\xFE\xFD", 3), "//79"},
      {std::string("\xFB\xFF", 2), "+/8="},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64Of(c.bytes), c.text) << "for " << c.text;
  // A null pointer with length 0 is accepted and gives empty text.
  EXPECT_EQ(Base64Encode(nullptr, 0), "");
}

TEST(Base64Encode, LengthIsFourPerStartedTripleAndTheBytesComeBack) {
  // The fixed seed gives the same bytes on every run, and lengths 0 to 100 hit each remainder
  // modulo 3 many times.
  std::mt19937 random(7);
  for (std::size_t n = 0; n <= 100; ++n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string text = Base64Encode(bytes.data(), n);
    ASSERT_EQ(text.size(), Base64Length(n)) << "n = " << n;
    ASSERT_EQ(Base64Decode(text), bytes) << "n = " << n;
  }
}

TEST(Base64Encode, GivesNothingWhenTheLengthCountWouldWrap) {
  // The guard must answer before a single byte is read: one real byte stands
  // in for inputs far too large to allocate.
  const std::uint8_t oneByte = 0;
  // In 32-bit arithmetic each length overflows the length formula: 0xFFFFFFFE + 2 wraps to 0, and
  // 0xC0000000 gives 4 * 0x40000000 = 2^32. The last entry goes past 32 bits where size_t is
  // wider.
  const std::size_t lengths[] = {0xC0000000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
                                 sizeof(std::size_t) > 4 ? std::size_t(0x100000003ull) : std::size_t(0xFFFFFFFDu)};
  for (std::size_t length : lengths) EXPECT_EQ(Base64Encode(&oneByte, length), "") << length;
}

TEST(EncodeKeyImage, ProducesOneDecodableJpegOfThePicturesSize) {
  struct Size {
    int width, height;
  };
  struct Source {
    const char* what;
    std::int64_t bitRate;
    AVRational timeBase;
  };
  // The 33 x 17 size has odd sides that 4:2:0 chroma cannot halve evenly, and 2 x 2 is the
  // smallest.
  const Size sizes[] = {{72, 72}, {33, 17}, {2, 2}, {320, 240}};
  // Zero bit rates and zero, zero-denominator or negative time bases must still encode.
  const Source sources[] = {
      {"a typical camera", 2000000, {1, 25}},
      {"zero bit rate and 0/0 time base", 0, {0, 0}},
      {"negative time base", 0, {-1, 25}},
      {"high bit rate at 1/1", 50000000, {1, 1}},
      {"fine time base", 100000, {1, 90000}},
  };
  for (const Source& source : sources) {
    const ffmpeg::CodecContext context = SourceContext(source.bitRate, source.timeBase);
    for (const Size& size : sizes) {
      SCOPED_TRACE(testing::Message() << source.what << ", " << size.width << "x" << size.height);
      const ffmpeg::Frame picture =
          MakeQuadrantPicture(AV_PIX_FMT_YUV420P, size.width, size.height, kQuadrantColours, AVCOL_RANGE_JPEG);
      // The text is pre-filled, so the checks below fail if the result is appended instead of
      // replacing it.
      std::string text = "left from the last picture";
      ASSERT_EQ(EncodeKeyImage(context.get(), picture.get(), text), 1);
      // Encoding sets the picture's pts to 1 as a side effect.
      EXPECT_EQ(picture->pts, 1);

      const std::vector<std::uint8_t> jpeg = Base64Decode(text);
      ASSERT_FALSE(jpeg.empty());
      EXPECT_EQ(text.size(), Base64Length(jpeg.size()));
      EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                std::string::npos);
      EXPECT_EQ(jpeg[0], 0xFF);  // SOI marker
      EXPECT_EQ(jpeg[1], 0xD8);
      const ffmpeg::Frame decoded = DecodeJpeg(jpeg);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width, size.width);
      EXPECT_EQ(decoded->height, size.height);
    }
  }
}

TEST(EncodeKeyImage, TheSizeIsBoundedAndDoesNotFollowTheCamerasBitRate) {
  // A key picture of noise, the hardest there is to compress.
  ffmpeg::Frame noise = MakeQuadrantPicture(AV_PIX_FMT_YUV420P, 72, 72, kQuadrantColours, AVCOL_RANGE_JPEG);
  std::mt19937 random(7);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? 72 : 36;
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < noise->linesize[plane] && column < (plane == 0 ? 72 : 36); ++column)
        noise->data[plane][row * noise->linesize[plane] + column] = static_cast<std::uint8_t>(random());
  }
  std::string slowCamera;
  std::string fastCamera;
  ASSERT_EQ(EncodeKeyImage(SourceContext(100000, {1, 25}).get(), noise.get(), slowCamera), 1);
  ASSERT_EQ(EncodeKeyImage(SourceContext(50000000, {1, 25}).get(), noise.get(), fastCamera), 1);
  // Equal output at 100 kb/s and 50 Mb/s shows the encoder takes nothing from the source context's
  // bit rate.
  EXPECT_EQ(slowCamera, fastCamera);
  // A few kilobytes even for noise: a camera's high bit rate no longer buys a
  // bigger message, nor does a low one make the key blocky.
  EXPECT_LT(Base64Decode(fastCamera).size(), 8000u);
}

TEST(EncodeKeyImage, LeavesTheTextAloneWhenNoEncoderOpens) {
  struct Case {
    const char* what;
    int width, height;
  };
  const Case cases[] = {
      {"empty picture", 0, 0},
      {"negative width", -8, 8},
      {"wider than JPEG allows", 70000, 8},
  };
  const ffmpeg::CodecContext context = SourceContext(0, {1, 25});
  for (const Case& c : cases) {
    // The bare frame has no pixel buffers, so the failure must come from the size alone, before
    // any pixel is read.
    ffmpeg::Frame picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = c.width;
    picture->height = c.height;
    std::string text = "previous";
    // Failure returns 0 and leaves the caller's text as it was.
    EXPECT_EQ(EncodeKeyImage(context.get(), picture.get(), text), 0) << c.what;
    EXPECT_EQ(text, "previous") << c.what;
  }
}

class ScaleToKeyPictureTest : public testing::Test {
protected:
  // Checks the key picture itself, and the same after a trip through JPEG.
  static void ExpectQuadrantColours(const AVFrame& keyPicture, int tolerance) {
    for (int q = 0; q < 4; ++q) {
      const Rgb seen = MeanColour(keyPicture, kQuadrantProbe[q][0], kQuadrantProbe[q][1], kProbeSide, kProbeSide);
      EXPECT_TRUE(CloseColours(seen, kQuadrantColours[q], tolerance))
          << "quadrant " << q << ": " << seen << ", expected " << kQuadrantColours[q];
    }
  }

  // Camera context that every encode in this fixture uses.
  const ffmpeg::CodecContext camera = SourceContext(2000000, {1, 25});
};

TEST_F(ScaleToKeyPictureTest, KeepsTheColoursOfEveryCameraFormat) {
  struct Case {
    AVPixelFormat format;
    AVColorRange range;
    int width, height;
  };
  // The cases cover limited, full and unspecified range, the J formats, 4:2:2 and 4:4:4, packed
  // RGB and BGR, and odd or small sizes. All must come out as the same 72 x 72 full-range 4:2:0
  // picture.
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, 160, 120},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, 161, 121},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, 160, 120},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_UNSPECIFIED, 160, 120},
      {AV_PIX_FMT_YUVJ422P, AVCOL_RANGE_JPEG, 160, 120},
      {AV_PIX_FMT_YUVJ444P, AVCOL_RANGE_UNSPECIFIED, 150, 90},
      {AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, 64, 64},
      {AV_PIX_FMT_RGB24, AVCOL_RANGE_UNSPECIFIED, 160, 120},
      {AV_PIX_FMT_BGR24, AVCOL_RANGE_UNSPECIFIED, 45, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(c.format) << " range " << c.range << " " << c.width
                                    << "x" << c.height);
    const ffmpeg::Frame picture = MakeQuadrantPicture(c.format, c.width, c.height, kQuadrantColours, c.range);
    const ffmpeg::Frame key = ScaleToKeyPicture(picture.get());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->width, 72);
    EXPECT_EQ(key->height, 72);
    EXPECT_EQ(key->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(key->color_range, AVCOL_RANGE_JPEG);
    // The tolerance is 6 after scaling alone and 10 after JPEG, which adds its own loss.
    ExpectQuadrantColours(*key, 6);

    std::string text;
    ASSERT_EQ(EncodeKeyImage(camera.get(), key.get(), text), 1);
    const ffmpeg::Frame decoded = DecodeKeyImage(text);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 72);
    ExpectQuadrantColours(*decoded, 10);
  }
}

TEST_F(ScaleToKeyPictureTest, GivesNothingForAnEmptyPicture) {
  const ffmpeg::Frame picture = MakeQuadrantPicture(AV_PIX_FMT_YUV420P, 0, 0, kQuadrantColours);
  // A zero-sized picture and a null frame both give no key picture.
  EXPECT_FALSE(ScaleToKeyPicture(picture.get()));
  EXPECT_FALSE(ScaleToKeyPicture(nullptr));
}

// The worker's whole per-picture path, run by several keys at once: each
// thread cuts its own corner of a 720p picture and must see that corner's
// colour on its key.
TEST(KeyPicturePath, SeveralKeysEncodeAtOnce) {
  // All threads share this picture and the camera context, and wrong is the only value they all
  // write, hence the atomic.
  const ffmpeg::Frame picture = MakeQuadrantPicture(AV_PIX_FMT_YUV420P, 1280, 720, kQuadrantColours);
  // A 0/1 time base, which the encoder must accept.
  const ffmpeg::CodecContext camera = SourceContext(1500000, {0, 1});
  const int corners[4][2] = {{-100, -100}, {100, -100}, {-100, 100}, {100, 100}};
  constexpr int kPicturesPerKey = 25;

  std::atomic<int> wrong{0};
  std::vector<std::thread> keys;
  for (int q = 0; q < 4; ++q) {
    keys.emplace_back([&, q] {
      for (int i = 0; i < kPicturesPerKey; ++i) {
        // Zoom 2 gives a 360 square pushed into one corner of 720p, lying wholly inside that
        // quadrant.
        const CropWindow window = ComputeCropWindow(1280, 720, 2, corners[q][0], corners[q][1]);
        const ffmpeg::Frame cut = CropFrame(picture.get(), window.x, window.y, window.width, window.height);
        // A failed crop skips scaling and counts as wrong below.
        const ffmpeg::Frame key = cut ? ScaleToKeyPicture(cut.get()) : nullptr;
        std::string text;
        if (!key || EncodeKeyImage(camera.get(), key.get(), text) != 1) {
          ++wrong;
          continue;
        }
        const ffmpeg::Frame decoded = DecodeKeyImage(text);
        // The whole key should be one quadrant's colour, so a 24 x 24 box in its middle is
        // averaged.
        if (!decoded || !CloseColours(MeanColour(*decoded, 24, 24, 24, 24), kQuadrantColours[q], 10)) ++wrong;
      }
    });
  }
  // All threads are joined before the count is read.
  for (std::thread& key : keys) key.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
