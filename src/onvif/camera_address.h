#pragma once

// onvif://[user[:password]@]host[:port][/path][?profile=TOKEN]: a camera's
// device service, and optionally the profile to stream. User and password
// are percent-encoded in the address.

#include <optional>
#include <string>

namespace onvif {

inline constexpr char kScheme[] = "onvif://";
inline constexpr int kDefaultPort = 80;
inline constexpr char kDefaultPath[] = "/onvif/device_service";

struct CameraAddress {
  std::string user;      // decoded
  std::string password;  // decoded
  bool hasUser = false;
  std::string host;      // an IPv6 address without its brackets
  int port = kDefaultPort;
  std::string path = kDefaultPath;
  std::string profile;   // empty: chosen by the picture the keys need

  // "host:port" as a user reads it, brackets around an IPv6 address.
  std::string HostPort() const;
  // onvif://host:port[/path], without credentials; with profile, its ?profile=.
  std::string Shown(bool withProfile = false) const;
};

bool IsOnvifAddress(const std::string& text);
// None for text that is not an onvif:// address with a host.
std::optional<CameraAddress> ReadCameraAddress(const std::string& text);

std::string PercentDecoded(const std::string& text);
// Everything but unreserved characters percent-encoded, for user information.
std::string PercentEncoded(const std::string& text);

}  // namespace onvif
