/*
 * Tests ReadSettings, which fills a CameraRecord from a json settings object. Zoom, x and y are
 * parsed from strings the way atoi does, saturating at the int range, and the address is copied
 * byte for byte. A key that is absent keeps the record's value, a source that is not an object
 * changes nothing, and a value that is not a string throws json::type_error.
 */
#include "plugin/CameraRecord.h"

#include <gtest/gtest.h>

using nlohmann::json;

TEST(ReadSettings, ConvertsNumbersLikeAtoiAndCopiesTexts) {
  struct Case {
    const char* what;
    json settings;
    int zoom, x, y;
    const char* url;
  };
  // In the saturation case, 99999999999 is past INT_MAX, so x becomes 2147483647 and y becomes
  // INT_MIN. INT_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // an int.
  const Case cases[] = {
      {"plain numbers", {{"zoom", "2"}, {"x", "-50"}, {"y", "30"}}, 2, -50, 30, ""},
      {"digits then junk", {{"zoom", "3x"}}, 3, 0, 0, ""},
      {"no digits", {{"zoom", "abc"}}, 0, 0, 0, ""},
      {"white space and sign", {{"x", " -40"}, {"y", "+7"}}, 0, -40, 7, ""},
      {"empty text", {{"zoom", ""}}, 0, 0, 0, ""},
      {"beyond 32 bits saturates", {{"x", "99999999999"}, {"y", "-99999999999"}}, 0, 2147483647, -2147483647 - 1, ""},
      {"url kept byte for byte", {{"ipcam_url", "rtsp://cam/ä b"}}, 0, 0, 0, "rtsp://cam/ä b"},
      {"unknown keys ignored", {{"colour", 5}, {"trigger", nullptr}}, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CameraRecord record;
    ReadSettings(c.settings, record);
    EXPECT_EQ(record.zoom, c.zoom);
    EXPECT_EQ(record.x, c.x);
    EXPECT_EQ(record.y, c.y);
    EXPECT_EQ(record.url, c.url);
  }
}

TEST(ReadSettings, AbsentKeysKeepWhatTheRecordHad) {
  CameraRecord record;
  record.url = "http://old";
  record.zoom = 4;
  record.execFile = "/bin/true";
  record.execParameters = "-v";
  // An empty exec_para_text is still a key that is present, so it replaces "-v" with "". The
  // absent ipcam_url and exec_file_text keep their old values.
  ReadSettings(json{{"zoom", "2"}, {"exec_para_text", ""}}, record);
  EXPECT_EQ(record.zoom, 2);
  EXPECT_EQ(record.url, "http://old");
  EXPECT_EQ(record.execFile, "/bin/true");
  EXPECT_EQ(record.execParameters, "");
}

TEST(ReadSettings, ANonObjectSourceReadsNothing) {
  for (const json& source : {json(), json::array({"zoom", "2"}), json("zoom"), json(3)}) {
    CameraRecord record;
    record.zoom = 9;
    ReadSettings(source, record);
    EXPECT_EQ(record.zoom, 9) << source.dump();
  }
}

TEST(ReadSettings, AValueThatIsNotAStringFails) {
  for (const char* key : {"zoom", "x", "y", "ipcam_url", "exec_file_text", "exec_para_text"}) {
    // Numbers, booleans, objects and null under any of the six keys throw json::type_error instead
    // of being converted.
    for (const json& value : {json(2), json(true), json::object(), json()}) {
      CameraRecord record;
      EXPECT_THROW(ReadSettings(json{{key, value}}, record), json::type_error) << key << " = " << value.dump();
    }
  }
}
