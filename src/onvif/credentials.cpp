/*
 * Builds the credentials an ONVIF camera checks: the WS-Security UsernameToken with its
 * PasswordDigest, and the HTTP Digest or Basic Authorization values that answer a 401 challenge.
 * The hashing and Base64 come from libavutil, wrapped to take and return std::string. A challenge
 * is first recognised by StartsWithWord and then split into name/value pairs by Parameters, and
 * DigestAuthorization later uses the result. The token's Created time comes from UtcTimestamp, a
 * pure day-count conversion paired with DaysFromCivil, so no C library time function is involved.
 */
#include "onvif/credentials.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace onvif {

namespace {

constexpr char kPasswordDigest[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
constexpr char kBase64Binary[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// Two lowercase hex digits per byte, high nibble first: the byte 0xAB gives "ab".
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Compares the header's first word with word case-insensitively; word itself must be lowercase.
// The word must end the header or be followed by a space, so "Digest realm=..." matches "digest"
// but "DigestX" does not.
bool StartsWithWord(const std::string& header, const char* word) {
  std::size_t i = 0;
  for (; word[i] != '\0'; ++i)
    if (i >= header.size() || std::tolower(static_cast<unsigned char>(header[i])) != word[i]) return false;
  return i == header.size() || header[i] == ' ';
}

// The parameters of a challenge: name=value or name="value", comma-separated.
std::vector<std::pair<std::string, std::string>> Parameters(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ',' || text[at] == '\t')) ++at;
    // A name runs up to the next '='. When no '=' is left, the rest of the text is ignored.
    const std::size_t equals = text.find('=', at);
    if (equals == std::string::npos) break;
    std::string name = text.substr(at, equals - at);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    at = equals + 1;
    while (at < text.size() && text[at] == ' ') ++at;
    std::string value;
    // A quoted value ends at the next unescaped quote, and a backslash makes the next character
    // literal, so realm="a\"b" reads as a"b. The ++ after the loop skips the closing quote.
    if (at < text.size() && text[at] == '"') {
      ++at;
      while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        value += text[at++];
      }
      ++at;
    } else {
      while (at < text.size() && text[at] != ',') value += text[at++];
      while (!value.empty() && value.back() == ' ') value.pop_back();
    }
    out.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// Counts days from 1970-01-01 to a Gregorian date. Years are counted from March so the leap day
// falls last, and an era is a 400-year cycle of 146097 days. Tracing 1970-01-01: year becomes
// 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 × 146097 + 135080 − 719468 =
// 0.
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

}  // namespace

// Lowercase hex of the 16-byte MD5. The size is cast to int, the type av_md5_sum takes.
std::string Md5Hex(const std::string& text) {
  std::uint8_t digest[16];
  av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
  return Hex(digest, sizeof digest);
}

// Returns the 20 raw SHA-1 bytes, not hex, ready for Base64. It returns empty when the context
// cannot be allocated or initialised. The unique_ptr frees the context on every path.
std::string Sha1(const std::string& bytes) {
  std::unique_ptr<AVSHA, decltype(&av_free)> sha(av_sha_alloc(), &av_free);
  std::uint8_t digest[20];
  if (!sha || av_sha_init(sha.get(), 160) < 0) return std::string();
  av_sha_update(sha.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  av_sha_final(sha.get(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// AV_BASE64_SIZE counts the terminating NUL, so the string is cut back at the first NUL the
// encoder wrote; 3 input bytes give 4 characters. Returns empty on failure.
std::string Base64(const std::string& bytes) {
  std::string out(AV_BASE64_SIZE(bytes.size()), '\0');
  if (av_base64_encode(out.data(), static_cast<int>(out.size()), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       static_cast<int>(bytes.size())) == nullptr)
    return std::string();
  out.resize(out.find('\0'));
  return out;
}

std::string RandomBytes(std::size_t count) {
  // Each thread has its own generator, seeded once from random_device, so threads never share its
  // state. Each byte is the low 8 bits of one 64-bit draw.
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += static_cast<char>(generator() & 0xFF);
  return out;
}

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Days times 86400 plus the time of day, computed in long long so that large day counts don't
// overflow int. The fields are not range-checked.
long long SecondsSinceEpoch(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600LL +
         minute * 60LL + second;
}

std::string UtcTimestamp(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates toward zero, so a negative count is moved back one day. For example, -1
  // becomes day -1 with 86399 seconds left, printed as 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The civil date of a day count, the inverse of DaysFromCivil.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned mp = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = static_cast<long long>(yearOfEra) + era * 400 + (month <= 2);
  char text[64];
  // Splits the seconds of the day into zero-padded hours, minutes and seconds, ending with Z for
  // UTC.
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", year, month, day, rest / 3600,
                rest / 60 % 60, rest % 60);
  return text;
}

std::string UsernameToken(const std::string& user, const std::string& password, std::chrono::seconds offset) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The nonce is 16 raw bytes. The digest is Base64(SHA-1(nonce + Created + password)) over the
  // raw nonce, while the nonce itself is sent Base64-encoded. Only the user name needs XML
  // escaping; the digest and timestamp contain no special characters.
  const std::string created = UtcTimestamp((now + offset).count());
  const std::string nonce = RandomBytes(16);
  const std::string digest = Base64(Sha1(nonce + created + password));
  return "<wsse:Security s:mustUnderstand=\"1\" "
         "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
         "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
         "<wsse:UsernameToken><wsse:Username>" +
         XmlEscaped(user) + "</wsse:Username><wsse:Password Type=\"" + kPasswordDigest + "\">" + digest +
         "</wsse:Password><wsse:Nonce EncodingType=\"" + kBase64Binary + "\">" + Base64(nonce) +
         "</wsse:Nonce><wsu:Created>" + created + "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}

std::optional<DigestChallenge> ReadDigestChallenge(const std::string& header) {
  if (!StartsWithWord(header, "digest")) return std::nullopt;
  DigestChallenge challenge;
  // substr(6) skips the six letters of "digest", and Parameters skips the leading space. An
  // algorithm other than MD5 rejects the whole challenge, while a missing algorithm is accepted.
  // qopAuth is set when the qop value contains "auth" anywhere, as in "auth,auth-int".
  for (const auto& [name, value] : Parameters(header.substr(6))) {
    if (name == "realm") challenge.realm = value;
    else if (name == "nonce") challenge.nonce = value;
    else if (name == "opaque") challenge.opaque = value;
    else if (name == "algorithm" && value != "MD5" && value != "md5") return std::nullopt;
    else if (name == "qop") challenge.qopAuth = value.find("auth") != std::string::npos;
  }
  // No response can be computed without a nonce, so such a challenge is refused.
  if (challenge.nonce.empty()) return std::nullopt;
  return challenge;
}

bool IsBasicChallenge(const std::string& header) { return StartsWithWord(header, "basic"); }

std::string DigestAuthorization(const DigestChallenge& challenge, const std::string& user, const std::string& password,
                                const std::string& method, const std::string& uri, unsigned nonceCount) {
  // HA1 hashes user:realm:password and HA2 hashes method:uri, both as lowercase hex, the form the
  // response hash takes as input.
  const std::string ha1 = Md5Hex(user + ":" + challenge.realm + ":" + password);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  char count[16];
  // nonceCount is written as eight lowercase hex digits: 1 becomes 00000001 and 255 becomes
  // 000000ff.
  std::snprintf(count, sizeof count, "%08x", nonceCount);
  // A fresh client nonce for each call: the first 16 hex characters of an MD5 over 16 random
  // bytes.
  const std::string cnonce = Md5Hex(RandomBytes(16)).substr(0, 16);
  std::string header = "Digest username=\"" + user + "\", realm=\"" + challenge.realm + "\", nonce=\"" +
                       challenge.nonce + "\", uri=\"" + uri + "\", algorithm=MD5";
  // With qop=auth the response also covers nc and cnonce, and both are sent. Without qop the
  // response is MD5(HA1:nonce:HA2) and neither is sent.
  if (challenge.qopAuth) {
    const std::string response =
        Md5Hex(ha1 + ":" + challenge.nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
    header += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + cnonce + "\", response=\"" + response + "\"";
  } else {
    header += ", response=\"" + Md5Hex(ha1 + ":" + challenge.nonce + ":" + ha2) + "\"";
  }
  // opaque is echoed back unchanged, and only when the camera sent one.
  if (!challenge.opaque.empty()) header += ", opaque=\"" + challenge.opaque + "\"";
  return header;
}

// user:password encoded as Base64; Base64 is an encoding, not encryption.
std::string BasicAuthorization(const std::string& user, const std::string& password) {
  return "Basic " + Base64(user + ":" + password);
}

}  // namespace onvif
