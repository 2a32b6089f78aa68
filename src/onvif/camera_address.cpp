#include "onvif/camera_address.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace onvif {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string Trimmed(const std::string& text) {
  constexpr char kSpace[] = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is copied as it stands; for example, "50%" stays
    // "50%".
    if (text[i] == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PercentEncoded(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: "p@ss" encodes as "p%40ss"; letters, digits and -._~ pass through.
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

bool IsOnvifAddress(const std::string& text) { return StartsWithNoCase(Trimmed(text), kScheme); }

std::optional<CameraAddress> ReadCameraAddress(const std::string& given) {
  const std::string text = Trimmed(given);
  if (!StartsWithNoCase(text, kScheme)) return std::nullopt;
  CameraAddress address;
  // The user information is decoded only after the path and query are split off, so an encoded
  // '/', '?' or '@' inside a password does not split the address.
  std::string rest = text.substr(sizeof kScheme - 1);

  const auto query = rest.find('?');
  if (query != std::string::npos) {
    const std::string parameters = rest.substr(query + 1);
    rest.resize(query);
    std::size_t at = 0;
    // Using <= lets the loop also visit an empty last pair; only "profile=" is read, and the last
    // one given wins.
    while (at <= parameters.size()) {
      const auto end = std::min(parameters.find('&', at), parameters.size());
      const std::string pair = parameters.substr(at, end - at);
      if (pair.compare(0, 8, "profile=") == 0) address.profile = PercentDecoded(pair.substr(8));
      at = end + 1;
    }
  }
  const auto slash = rest.find('/');
  if (slash != std::string::npos) {
    // A bare trailing "/" keeps the default path.
    if (slash + 1 < rest.size()) address.path = rest.substr(slash);
    rest.resize(slash);
  }
  // The last '@' ends the user information: a password may hold one of its own.
  const auto at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // Without a colon the whole user information is the user and the password stays empty; hasUser
    // is set even for an empty user.
    const auto colon = userInfo.find(':');
    address.hasUser = true;
    address.user = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string::npos) address.password = PercentDecoded(userInfo.substr(colon + 1));
  }
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    // An unclosed bracket, or anything other than ':' after the bracket, rejects the address.
    if (close == std::string::npos) return std::nullopt;
    address.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port = rest.substr(close + 2);
    }
  } else {
    const auto colon = rest.find(':');
    address.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (address.host.empty()) return std::nullopt;
  // An empty port, as in "host:", keeps the default port 80.
  if (!port.empty()) {
    char* end = nullptr;
    const long number = std::strtol(port.c_str(), &end, 10);
    // The port must be all digits in 1..65535; for example, "8080x" fails because end stops at
    // 'x'.
    if (*end != '\0' || number < 1 || number > 65535) return std::nullopt;
    address.port = static_cast<int>(number);
  }
  return address;
}

std::string CameraAddress::HostPort() const {
  // Any colon in the host is taken as an IPv6 address and bracketed, for example "[fe80::1]:80".
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string CameraAddress::Shown(bool withProfile) const {
  std::string out = kScheme + HostPort();
  // The default device path is left out, so a plain address prints without it.
  if (path != kDefaultPath) out += path;
  if (withProfile && !profile.empty()) out += "?profile=" + PercentEncoded(profile);
  return out;
}

}  // namespace onvif
