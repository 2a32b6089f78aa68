#include "support/url_secrets.h"

#include <gtest/gtest.h>

TEST(MaskUrlPasswords, HidesOnlyPasswords) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } const cases[] = {
      {"user and password", "rtsp://admin:s3cret@cam/stream", "rtsp://admin:***@cam/stream"},
      {"status line around the URL", "&#x25B6; Open http://admin:s3cretPW@10.0.0.5:8080/video.mjpg",
       "&#x25B6; Open http://admin:***@10.0.0.5:8080/video.mjpg"},
      {"no path", "http://admin:pw@cam", "http://admin:***@cam"},
      {"port after the host", "rtsp://admin:pw@cam:554/live", "rtsp://admin:***@cam:554/live"},
      {"an ONVIF camera with its profile", "Open onvif://admin:p%40ss@10.0.0.5:8000?profile=sub_1",
       "Open onvif://admin:***@10.0.0.5:8000?profile=sub_1"},
      {"user only", "rtsp://admin@cam/stream", "rtsp://admin@cam/stream"},
      {"empty password", "rtsp://admin:@cam/stream", "rtsp://admin:@cam/stream"},
      {"empty user", "rtsp://:pw@cam/stream", "rtsp://:***@cam/stream"},
      {"no credentials", "rtsp://cam:554/stream", "rtsp://cam:554/stream"},
      {"'@' in the path", "rtsp://cam:554/live@main", "rtsp://cam:554/live@main"},
      {"'@' in the query", "http://cam/video.mjpg?user=a:b@c", "http://cam/video.mjpg?user=a:b@c"},
      {"'@' in the fragment", "http://cam:80#x:y@z", "http://cam:80#x:y@z"},
      {"credentials and '@' in the query", "http://u:p@cam/v?to=a@b", "http://u:***@cam/v?to=a@b"},
      {"'@' and ':' inside the password", "rtsp://admin:p@ss:w@rd@cam/s", "rtsp://admin:***@cam/s"},
      {"percent-encoded parts", "rtsp://ad%40min:p%3Aw%40d@cam/s", "rtsp://ad%40min:***@cam/s"},
      {"IPv6 host", "rtsp://admin:pw@[fe80::1]:554/s", "rtsp://admin:***@[fe80::1]:554/s"},
      {"IPv6 host without credentials", "rtsp://[::1]:554/s", "rtsp://[::1]:554/s"},
      {"two URLs in one line", "http://a:1@x/ and rtsp://b:2@y/", "http://a:***@x/ and rtsp://b:***@y/"},
      {"URL followed by text", "rtsp://a:b@c failed: @home", "rtsp://a:***@c failed: @home"},
      {"no scheme", "admin:pw@cam", "admin:pw@cam"},
      {"bare marker", "://a:b@c", "://a:b@c"},
      {"ends at the marker", "rtsp://", "rtsp://"},
      {"plain text", "&#x26A0; Couldn't open input stream.", "&#x26A0; Couldn't open input stream."},
      {"empty text", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MaskUrlPasswords(c.text), c.expected) << c.name;
  }
}

TEST(MaskUrlPasswords, MaskingTwiceChangesNothingMore) {
  const std::string once = MaskUrlPasswords("rtsp://admin:s3cret@cam/stream");
  EXPECT_EQ(MaskUrlPasswords(once), once);
}
