#pragma once

// The three ways cameras check a user: a WS-UsernameToken in the SOAP header,
// and HTTP Digest or Basic when the camera answers 401 with that challenge.

#include <chrono>
#include <optional>
#include <string>

namespace onvif {

// The SOAP header's Security element with a PasswordDigest token, stamped
// with the camera's time (ours plus offset): cameras refuse a token whose
// Created is far from their own clock.
std::string UsernameToken(const std::string& user, const std::string& password, std::chrono::seconds offset);

// A camera's Digest challenge, from a WWW-Authenticate value.
struct DigestChallenge {
  std::string realm;
  std::string nonce;
  std::string opaque;
  bool qopAuth = false;  // the camera offers qop "auth"
};
// None for a challenge that is not Digest with MD5.
std::optional<DigestChallenge> ReadDigestChallenge(const std::string& header);
bool IsBasicChallenge(const std::string& header);

// Authorization header values. nonceCount counts the requests made with the challenge's nonce.
std::string DigestAuthorization(const DigestChallenge& challenge, const std::string& user, const std::string& password,
                                const std::string& method, const std::string& uri, unsigned nonceCount);
std::string BasicAuthorization(const std::string& user, const std::string& password);

// Hashes and text forms, from libavutil.
std::string Md5Hex(const std::string& text);
std::string Sha1(const std::string& bytes);
std::string Base64(const std::string& bytes);
// Random bytes for nonces.
std::string RandomBytes(std::size_t count);

// Text as XML character data, with its five special characters escaped.
std::string XmlEscaped(const std::string& text);

// UTC seconds since 1970 and the civil time, without the C library's time
// functions, which differ between the platforms.
long long SecondsSinceEpoch(int year, int month, int day, int hour, int minute, int second);
// "2026-12-14T01:02:03Z"
std::string UtcTimestamp(long long secondsSinceEpoch);

}  // namespace onvif
