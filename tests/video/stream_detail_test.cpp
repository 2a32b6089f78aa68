/*
 * Tests the words given for FFmpeg failures and for a stream's size, codec and rate, and the
 * per-thread capture of FFmpeg's last logged error, whose line can change those words.
 */
#include "video/stream_detail.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

// A log line changes the words only when it tells of a name that does not resolve; any other line
// leaves FFmpeg's text for the code, and the Winsock codes give the same words as their POSIX
// counterparts.
TEST(FailureReason, NamesWhatFfmpegKnows) {
  struct Case {
    const char* name;
    int error;
    const char* lastError;
    const char* expected;
  } const cases[] = {
      {"refused", AVERROR(ECONNREFUSED), "", "Connection refused"},
      {"time-out", AVERROR(ETIMEDOUT), "", "timed out"},
      {"401", AVERROR_HTTP_UNAUTHORIZED, "", "401 Unauthorized"},
      {"403", AVERROR_HTTP_FORBIDDEN, "", "403 Forbidden"},
      {"404", AVERROR_HTTP_NOT_FOUND, "", "404 Not Found"},
      {"name that does not resolve, told only by the log", AVERROR(EIO),
       "Failed to resolve hostname cam.example: Name or service not known", "name not found"},
      {"other log lines leave FFmpeg's own text", AVERROR(EIO), "Connection to tcp://x failed", "Input/output error"},
      {"Winsock's refusal", -10061, "", "Connection refused"},
      {"Winsock's time-out", -10060, "", "timed out"},
      {"Winsock's reset, in the words of a POSIX system", -10054, "", "Connection reset by peer"},
      {"no decoder", AVERROR_DECODER_NOT_FOUND, "", "unsupported codec"},
      {"anything else: FFmpeg's text", AVERROR_INVALIDDATA, "", "Invalid data found when processing input"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureReason(c.error, c.lastError), c.expected) << c.name;
}

// Whether pictures had arrived changes the words only for invalid data; a bare I/O error reads as
// a broken-off stream either way, and other codes keep their own words.
TEST(StreamFailureReason, TellsASilentCameraFromOneThatStopped) {
  struct Case {
    const char* name;
    int error;
    bool delivered;
    const char* expected;
  } const cases[] = {
      {"invalid data before anything came", AVERROR_INVALIDDATA, false, "no data from the camera"},
      {"invalid data after pictures came", AVERROR_INVALIDDATA, true, "the stream broke off"},
      {"a stream that ends half-way, in its headers", AVERROR(EIO), false, "the stream broke off"},
      {"a stream that ends half-way, in a picture", AVERROR(EIO), true, "the stream broke off"},
      {"other errors as ever, before", AVERROR(ECONNREFUSED), false, "Connection refused"},
      {"other errors as ever, after", AVERROR_EOF, true, "the camera ended the stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamFailureReason(c.error, c.delivered), c.expected) << c.name;
  // A name that does not resolve gives the same bare error, and is told as such.
  EXPECT_EQ(StreamFailureReason(AVERROR(EIO), false, "Failed to resolve hostname cam.example: Name or service not known"),
            "name not found");
}

// Rates are exact fractions, so 30000/1001 prints as 29.97 and 25/2 as 12.5; a zero numerator,
// even 0/0, leaves the rate out.
TEST(StreamLine, ShowsSizeCodecAndRate) {
  struct Case {
    int width;
    int height;
    AVCodecID codec;
    AVRational rate;
    const char* expected;
  } const cases[] = {
      {1280, 720, AV_CODEC_ID_H264, {25, 1}, "1280 \u00D7 720 \u00B7 H.264 \u00B7 25 fps"},
      {1920, 1080, AV_CODEC_ID_HEVC, {30000, 1001}, "1920 \u00D7 1080 \u00B7 H.265 \u00B7 29.97 fps"},
      {640, 480, AV_CODEC_ID_MJPEG, {25, 2}, "640 \u00D7 480 \u00B7 MJPEG \u00B7 12.5 fps"},
      {640, 480, AV_CODEC_ID_MJPEG, {0, 1}, "640 \u00D7 480 \u00B7 MJPEG"},
      {320, 240, AV_CODEC_ID_VP8, {0, 0}, "320 \u00D7 240 \u00B7 VP8"},
  };
  for (const Case& c : cases) EXPECT_EQ(StreamLine(c.width, c.height, c.codec, c.rate), c.expected);
}

// The capture keeps the error of its own thread only, so concurrent workers
// never see each other's reasons.
TEST(FfmpegErrorCapture, KeepsTheLastErrorOfItsOwnThread) {
  // The callback is installed before anything is logged; the level is then set quiet, yet the
  // capture below still expects the error, so what it keeps does not depend on what is printed.
  FfmpegErrorCapture::Install();
  // The old level is restored at the end so later tests print as before.
  const int level = av_log_get_level();
  av_log_set_level(AV_LOG_QUIET);
  FfmpegErrorCapture capture;
  av_log(nullptr, AV_LOG_ERROR, "first failure\n");
  // A warning does not replace the last error.
  av_log(nullptr, AV_LOG_WARNING, "only a warning\n");
  // Joined before the check, so this line has been logged when Last is read, yet it must not
  // appear.
  std::thread([] { av_log(nullptr, AV_LOG_ERROR, "another thread's failure\n"); }).join();
  EXPECT_EQ(capture.Last(), "first failure");
  capture.Clear();
  EXPECT_EQ(capture.Last(), "");
  av_log_set_level(level);
}
