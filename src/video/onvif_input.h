#pragma once

// An onvif:// camera's stream, asked of the camera just before each open of
// its connection: the address FFmpeg then opens, or why there is none.

#include "video/stream_report.h"

#include <functional>
#include <string>

class CameraSource;
namespace onvif {
struct Failure;
}

// The reasons a key shows, in keycam's words; the settings page's table
// translates them.
inline constexpr char kReasonOnvifRefused[] = "the camera refused the user or password";
inline constexpr char kReasonOnvifNoAnswerBefore[] = "no ONVIF answer at ";
inline constexpr char kReasonOnvifNoAnswerAfter[] =
    "; ONVIF may be off in the camera's settings, or on another port (80, 8000, 8080, 8899, 2020)";
inline constexpr char kReasonOnvifNoProfile[] = "the camera has no profile ";
inline constexpr char kReasonOnvifNoStream[] = "the camera offers no video stream";
inline constexpr char kReasonOnvifBadAddress[] = "not a camera address: onvif://host[:port][/path][?profile=TOKEN]";

struct InputAddress {
  // 0, or the FFmpeg error the failure reads as: whether it is tried again
  // follows from it as from a failed open.
  int error = 0;
  std::string url;     // what FFmpeg opens
  std::string reason;  // with error: why, for the key's detail line
};

// Any other address is given back as it is, at once. An onvif:// one is
// resolved for the picture the camera's keys need, told to them through emit.
InputAddress ResolveInput(CameraSource& source, const std::string& url,
                          const std::function<void(const StreamReport&)>& emit);

// A failure in keycam's words; hostPort names the camera.
std::string OnvifReason(const onvif::Failure& failure, const std::string& hostPort);
