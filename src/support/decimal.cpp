#include "support/decimal.h"

#include <cctype>
#include <charconv>
#include <climits>

int ParseLeadingInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  // Accumulate towards the sign's own limit so that INT_MIN, whose magnitude
  // has no positive int, is reached without overflow.
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude >= limit) {
      magnitude = limit;
      // Later digits cannot bring the value back into range.
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

double ParseLeadingDecimal(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i < text.size() && text[i] == '.') ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  // from_chars reads neither a sign of its own here nor a lone point.
  double value = 0;
  const auto read = std::from_chars(text.data() + start, text.data() + i, value);
  if (read.ec != std::errc()) return 0;
  return negative ? -value : value;
}
