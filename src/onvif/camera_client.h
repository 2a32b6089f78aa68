#pragma once

// Talks to one camera's device and media services: its clock, its services,
// its profiles and their stream addresses. Each call is bounded (see
// HttpLimits). What worked with a camera (its clock's offset, the HTTP
// authentication it asked for) is remembered for the process's life, so
// later opens of the same camera skip the refusals.

#include "onvif/camera_address.h"
#include "onvif/http_client.h"
#include "onvif/stream_profiles.h"

#include <string>
#include <vector>

namespace onvif {

struct Failure {
  enum class Kind {
    kNone,
    kRefused,    // the camera refused the user or password
    kNoAnswer,   // nothing that reads as ONVIF at the address
    kNoProfile,  // the asked-for profile token is not the camera's
    kNoStream,   // no video profile, or no stream address for it
    kCancelled,
  };
  Kind kind = Kind::kNone;
  std::string detail;  // the profile token of kNoProfile; the camera's own words otherwise
};

class CameraClient {
public:
  CameraClient(CameraAddress address, Cancelled cancelled = {});

  // Asks the camera's clock and services; false on failure (see LastFailure).
  bool Connect();
  // The profiles with a video encoder, an encoding and a size; empty on failure.
  std::vector<StreamProfile> VideoProfiles();
  // The RTSP address of a profile, with the camera's host and the user's
  // credentials put in where it lacks them; empty on failure.
  std::string StreamUri(const StreamProfile& profile);

  const Failure& LastFailure() const { return failure; }

private:
  struct Answer;
  Answer Call(const std::string& path, const std::string& action, const std::string& body, bool credentials);
  bool Fail(Failure::Kind kind, std::string detail = std::string());
  std::string RememberKey() const;

  CameraAddress address;
  Cancelled cancelled;
  Failure failure;
  std::string mediaPath;
  std::string media2Path;
};

// The address of an onvif:// camera's stream: the profile it names, or the
// one that fits need; with failure set, empty.
struct ResolvedStream {
  std::string url;
  StreamProfile profile;
  Failure failure;
};
ResolvedStream ResolveStream(const CameraAddress& address, PictureNeed need, const Cancelled& cancelled = {});

// Puts the camera's host where a stream address names none, 0.0.0.0 or a
// loopback one, and the credentials where it carries none.
std::string FixedStreamUri(const std::string& uri, const CameraAddress& camera);

}  // namespace onvif
