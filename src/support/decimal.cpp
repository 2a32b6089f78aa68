#include "support/decimal.h"

#include <cctype>
#include <climits>

namespace {

// Skips leading white space and one sign; whether the sign was a minus.
bool SkipSpaceAndSign(const std::string& text, std::size_t& i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) return text[i++] == '-';
  return false;
}

}  // namespace

int ParseLeadingInt(const std::string& text) {
  std::size_t i = 0;
  const bool negative = SkipSpaceAndSign(text, i);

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
  const bool negative = SkipSpaceAndSign(text, i);
  // Read digit by digit rather than with the C library, whose decimal point
  // follows the locale, or std::from_chars, which not every standard library
  // keycam is built with has for doubles (the macOS build's does not). The
  // digits make one whole number, divided once by a power of ten, so "2.5"
  // reads as exactly the double that 2.5 is; fraction digits beyond what a
  // double holds are left out.
  constexpr int kFractionDigits = 15;
  double whole = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) whole = whole * 10 + (text[i] - '0');
  double scale = 1;
  if (i < text.size() && text[i] == '.') {
    int fractionDigits = 0;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (fractionDigits == kFractionDigits) continue;
      whole = whole * 10 + (text[i] - '0');
      scale *= 10;
      ++fractionDigits;
    }
  }
  const double value = whole / scale;
  return negative ? -value : value;
}
