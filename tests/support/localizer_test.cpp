#include "support/localizer.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

struct LocalizerCase {
  const char* name;
  const char* languageCode;
  const char* fileName;  // written into the plugin folder; nullptr: none
  const char* fileText;
  const char* expected;  // the table as JSON text
};

const LocalizerCase kCases[] = {
    {"one key", "en", "en.json", R"({"Localization": {"Live view": "Live view"}})", R"({"Live view":"Live view"})"},
    {"other members ignored", "en", "en.json",
     R"({"Description": "x", "Localization": {"a": "b", "c": {"d": 1}}, "Name": 2})", R"({"a":"b","c":{"d":1}})"},
    {"empty table", "en", "en.json", R"({"Localization": {}})", "{}"},
    {"trailing white space", "en", "en.json", "{\"Localization\": {\"a\": \"b\"}}\n\n  \t\n", R"({"a":"b"})"},
    {"array", "en", "en.json", R"({"Localization": ["a", "b"]})", "null"},
    {"string", "en", "en.json", R"({"Localization": "a"})", "null"},
    {"no member", "en", "en.json", R"({"Other": {"a": "b"}})", "null"},
    {"top level is no object", "en", "en.json", R"([{"Localization": {"a": "b"}}])", "null"},
    {"no fallback to another language", "de", "en.json", R"({"Localization": {"a": "b"}})", "null"},
    {"trailing comma", "en", "en.json", R"({"Localization": {"a": "b",}})", "null"},
    {"second document", "en", "en.json", R"({"Localization": {"a": "b"}} {"Localization": {}})", "null"},
    {"trailing text", "en", "en.json", R"({"Localization": {"a": "b"}} x)", "null"},
    {"empty file", "en", "en.json", "", "null"},
    {"missing file", "en", nullptr, nullptr, "null"},
    {"empty language code", "", ".json", R"({"Localization": {"a": "b"}})", "null"},
    {"region in the code", "zh_CN", "zh_CN.json", R"({"Localization": {"a": "b"}})", R"({"a":"b"})"},
    // A code names a file in the plugin folder, never one beside or above it.
    {"code climbing out with slashes", "../outside", "../outside.json", R"({"Localization": {"a": "b"}})", "null"},
    {"code climbing out with backslashes", "..\\outside", "../outside.json", R"({"Localization": {"a": "b"}})",
     "null"},
    {"code naming a subfolder", "sub/en", "sub/en.json", R"({"Localization": {"a": "b"}})", "null"},
};

void PrintTo(const LocalizerCase& c, std::ostream* out) {
  *out << c.name;
}

class LocalizerTest : public ::testing::TestWithParam<LocalizerCase> {
protected:
  TempFolder temp;
  std::filesystem::path pluginFolder = temp.Path() / "com.example.camera.sdPlugin";
};

}  // namespace

TEST_P(LocalizerTest, LoadsTheLocalizationObject) {
  const LocalizerCase& c = GetParam();
  std::filesystem::create_directories(pluginFolder);
  if (c.fileName != nullptr) temp.Write(pluginFolder / c.fileName, c.fileText);

  const Localizer localizer(c.languageCode, pluginFolder.string());
  EXPECT_EQ(localizer.Table(), nlohmann::json::parse(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Files, LocalizerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LocalizerCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST(Localizer, UnreadableOrMissingFolderGivesNull) {
  TempFolder temp;
  // A folder where the file should be opens but cannot be read as text.
  std::filesystem::create_directories(temp.Path() / "x.sdPlugin" / "en.json");
  EXPECT_TRUE(Localizer("en", (temp.Path() / "x.sdPlugin").string()).Table().is_null());
  EXPECT_TRUE(Localizer("en", (temp.Path() / "gone.sdPlugin").string()).Table().is_null());
  EXPECT_TRUE(Localizer("en", "").Table().is_null());
}

TEST(Localizer, InstanceIsCreatedOnce) {
  EXPECT_EQ(Localizer::Instance(), nullptr);
  Localizer::CreateInstance("en");
  Localizer* const first = Localizer::Instance();
  ASSERT_NE(first, nullptr);
  Localizer::CreateInstance("de");
  EXPECT_EQ(Localizer::Instance(), first);
  // The test program lies in no plugin folder.
  EXPECT_TRUE(first->Table().is_null());
}
