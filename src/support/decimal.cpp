#include "support/decimal.h"

#include <cctype>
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
