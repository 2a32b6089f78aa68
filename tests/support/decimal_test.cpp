/*
 * Checks two parsers of a text's leading number. ParseLeadingInt follows atoi: it skips leading
 * white space and one sign, stops at the first non-digit, and clamps to INT_MIN..INT_MAX.
 * ParseLeadingDecimal reads an optional sign, digits and at most one point, and nothing else.
 */
#include "support/decimal.h"

#include <gtest/gtest.h>

#include <climits>

TEST(ParseLeadingInt, FollowsAtoiAndSaturates) {
  struct Case {
    const char* text;
    int expected;
  } const cases[] = {
      {"3x", 3},
      {"abc", 0},
      {" -40", -40},
      {"+7", 7},
      {"", 0},
      {"-", 0},
      {"+-3", 0},
      {"\t\n\v\f\r 12", 12},
      {"1 2", 1},
      {"007", 7},
      {"-0", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-99999999999999999999999999", INT_MIN},
      {"0000000000000000000000000042", 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseLeadingInt(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

// Reading stops at the first character outside the sign, digits and one point: "1e3" gives 1,
// "2,5" gives 2, and "1.2.3" gives 1.2. "inf" and "nan" give 0.
TEST(ParseLeadingDecimal, ReadsAPointedNumberAndStopsAtTheFirstOtherCharacter) {
  struct Case {
    const char* text;
    double expected;
  } const cases[] = {
      {"2.5", 2.5},
      {"3", 3},
      {" 1.25x", 1.25},
      {"-4.5", -4.5},
      {"+.5", 0.5},
      {"7.", 7},
      {".", 0},
      {"", 0},
      {"abc", 0},
      {"2,5", 2},
      {"1.2.3", 1.2},
      {"1e3", 1},
      {"inf", 0},
      {"nan", 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ParseLeadingDecimal(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}
