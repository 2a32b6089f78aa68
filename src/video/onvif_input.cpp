#include "video/onvif_input.h"

#include "onvif/camera_client.h"
#include "video/camera_source.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

std::string OnvifReason(const onvif::Failure& failure, const std::string& hostPort) {
  using Kind = onvif::Failure::Kind;
  // kNoStream, kCancelled and kNone all fall through to the generic no-stream reason below.
  switch (failure.kind) {
    case Kind::kRefused: return kReasonOnvifRefused;
    case Kind::kNoAnswer: return kReasonOnvifNoAnswerBefore + hostPort + kReasonOnvifNoAnswerAfter;
    case Kind::kNoProfile: return kReasonOnvifNoProfile + failure.detail;
    case Kind::kNoStream:
    case Kind::kCancelled:
    case Kind::kNone: break;
  }
  return kReasonOnvifNoStream;
}

InputAddress ResolveInput(CameraSource& source, const std::string& url,
                          const std::function<void(const StreamReport&)>& emit) {
  InputAddress input;
  if (!onvif::IsOnvifAddress(url)) {
    input.url = url;
    return input;
  }
  const std::optional<onvif::CameraAddress> camera = onvif::ReadCameraAddress(url);
  // A malformed address fails at once, with no report and no question to the camera.
  if (!camera) {
    input.error = AVERROR(EINVAL);
    input.reason = kReasonOnvifBadAddress;
    return input;
  }
  StreamReport asking;
  asking.step = StreamStep::kResolving;
  emit(asking);

  const PictureNeed need = source.Need();
  const onvif::ResolvedStream resolved =
      onvif::ResolveStream(*camera, onvif::PictureNeed{need.width, need.height}, [&source] { return source.Abandoned(); });
  if (resolved.failure.kind == onvif::Failure::Kind::kNone) {
    input.url = resolved.url;
    return input;
  }
  using Kind = onvif::Failure::Kind;
  switch (resolved.failure.kind) {
    // Refused credentials are not tried again, as a 401 is not: cameras lock an account.
    case Kind::kRefused: input.error = AVERROR_HTTP_UNAUTHORIZED; break;
    // A camera that is away, restarting, or not yet on the network.
    case Kind::kNoAnswer: input.error = AVERROR(ETIMEDOUT); break;
    case Kind::kCancelled: input.error = AVERROR_EXIT; break;
    // kNoProfile, kNoStream and anything else read as a missing stream, ENOENT, which MayComeBack
    // does not count as mending itself.
    default: input.error = AVERROR(ENOENT); break;
  }
  input.reason = OnvifReason(resolved.failure, camera->HostPort());
  return input;
}
