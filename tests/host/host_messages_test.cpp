// The hand-built "setImage" and "setFeedback" texts against what the JSON
// library writes for the same message.

#include "host/host_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ThroughTheLibrary(const std::string& image, const std::string& context) {
  const nlohmann::json message = {{"event", "setImage"},
                                  {"context", context},
                                  {"payload", {{"image", WithImagePrefix(image)}, {"target", 0}}}};
  return SerializeMessage(message);
}

// A dial's camera picture: always a JPEG, on the layout's whole canvas.
std::string FeedbackThroughTheLibrary(const std::string& image, const std::string& context) {
  const nlohmann::json message = {
      {"event", "setFeedback"}, {"context", context}, {"payload", {{"full-canvas", "data:image/jpeg;base64," + image}}}};
  return SerializeMessage(message);
}

TEST(SetImageText, IsWhatTheLibraryWritesByteForByte) {
  const struct {
    const char* name;
    std::string text;
  } contexts[] = {
      {"a host's context", "0123456789ABCDEF0123456789abcdef"},
      {"empty", ""},
      {"quotes", "\"quoted\" \""},
      {"backslashes", "\\ \\\\ \\u0041 \\\""},
      {"slash, kept as it is", "a/b</script>"},
      {"short escapes", "\b\f\n\r\t"},
      {"other control characters", std::string("\x00\x01\x1e\x1f", 4)},
      {"DEL", "\x7f"},
      {"two-byte UTF-8", "\xc3\xa9t\xc3\xa9"},
      {"three-byte UTF-8", "\xe3\x82\xad\xe3\x83\xbc"},
      {"four-byte UTF-8", "\xf0\x9f\x93\xb7"},
      {"a lone continuation byte", "a\x80z"},
      {"a byte that is never UTF-8", "\xff"},
      {"a sequence cut short at the end", "ab\xe3\x82"},
      {"a sequence cut short by ASCII", "\xe3\x82x"},
      {"an overlong slash", "\xc0\xaf"},
      {"a surrogate", "\xed\xa0\x80"},
      {"everything at once", std::string("\"\\\x01\n\xc3\xa9\xff/", 8)},
      {"long", std::string(5000, 'k') + "\"" + std::string(5000, '\xc3')},
  };
  const struct {
    const char* name;
    std::string text;
  } images[] = {
      {"empty", ""},
      {"bare base64", "QUJD+/9="},
      {"prefixed", "data:image/png;base64,QUJD"},
      {"the bare prefix", "data:image/png;base64,"},
      {"the beginning of the prefix", "data:image/png;base64"},
      {"another media type", "data:image/jpeg;base64,QUJD"},
      {"a key picture's size", std::string(6000, 'Q')},
      {"text to escape", "<svg a=\"1\">\\\n\xc3\xa9\xff</svg>"},
  };
  const struct {
    const char* name;
    std::string (*handBuilt)(const std::string& image, const std::string& context);
    std::string (*library)(const std::string& image, const std::string& context);
  } messages[] = {
      {"a key's picture", SetImageText, ThroughTheLibrary},
      {"a dial's camera picture", SetFeedbackCanvasText, FeedbackThroughTheLibrary},
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(message.name);
    for (const auto& context : contexts) {
      SCOPED_TRACE(context.name);
      for (const auto& image : images) {
        SCOPED_TRACE(image.name);
        EXPECT_EQ(message.handBuilt(image.text, context.text), message.library(image.text, context.text));
      }
    }
  }
}

}  // namespace
