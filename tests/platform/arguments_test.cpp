#include "platform/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SplitArguments, FollowsWindowsCommandLineRules) {
  using Args = std::vector<std::string>;
  const struct {
    const char* text;
    Args expected;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {" \tlead and trail\t ", {"lead", "and", "trail"}},
      {R"("Front door" -v)", {"Front door", "-v"}},
      {R"(--title="Front door")", {"--title=Front door"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"("unclosed quote)", {"unclosed quote"}},
      {R"("say \"hi\"")", {R"(say "hi")"}},
      {R"(\"bare\")", {R"("bare")"}},
      {R"(C:\dir\file.txt)", {R"(C:\dir\file.txt)"}},
      {R"("C:\dir\\" next)", {R"(C:\dir\)", "next"}},  // 2n backslashes before a quote: n, quote closes
      {R"(a\\\"b)", {R"(a\"b)"}},                     // 2n+1: n and a literal quote
      {R"(a\\b)", {R"(a\\b)"}},                       // not before a quote: kept
      {R"("a ""quoted"" word")", {R"(a "quoted" word)"}},
      {"$(touch x) ; | & > `y` *", {"$(touch", "x)", ";", "|", "&", ">", "`y`", "*"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitArguments(c.text), c.expected) << "text: " << c.text;
  }
}
