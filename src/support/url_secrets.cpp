#include "support/url_secrets.h"

#include <cctype>

namespace {

constexpr char kMask[] = "***";

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// Where a URL's authority ends: the path, query or fragment begins there, and
// a line of text may go on after white space.
bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::string MaskUrlPasswords(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t marker = text.find("://"); marker != std::string::npos; marker = text.find("://", marker + 3)) {
    // Only "scheme://" counts: at least one scheme character right before it.
    if (marker == 0 || !IsSchemeChar(text[marker - 1])) continue;
    const std::size_t authority = marker + 3;
    std::size_t end = authority;
    while (end < text.size() && !EndsAuthority(text[end])) ++end;
    // The last '@' of the authority ends the user information, as FFmpeg reads
    // it: a password may hold an '@' of its own, a host never does.
    const std::size_t at = text.rfind('@', end == authority ? authority : end - 1);
    if (at == std::string::npos || at < authority) continue;
    const std::size_t colon = text.find(':', authority);
    if (colon == std::string::npos || colon >= at || colon + 1 == at) continue;
    out.append(text, copied, colon + 1 - copied);
    out += kMask;
    copied = at;
  }
  out.append(text, copied, std::string::npos);
  return out;
}
