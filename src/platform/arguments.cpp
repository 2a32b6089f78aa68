#include "platform/arguments.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> arguments;
  std::string current;
  // An argument exists once anything, even a pair of quotes, has been seen.
  bool started = false;
  bool quoted = false;

  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t backslashes = 0;
      while (i < text.size() && text[i] == '\\') {
        ++backslashes;
        ++i;
      }
      started = true;
      if (i < text.size() && text[i] == '"') {
        current.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          current += '"';
          ++i;
        }
        // With an even count the quote is left for the next round to toggle.
      } else {
        current.append(backslashes, '\\');
      }
      continue;
    }
    if (c == '"') {
      started = true;
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    if (IsBlank(c) && !quoted) {
      if (started) {
        arguments.push_back(current);
        current.clear();
        started = false;
      }
      ++i;
      continue;
    }
    current += c;
    started = true;
    ++i;
  }
  if (started) arguments.push_back(current);
  return arguments;
}
