#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/status_texts.h"
#include "support/url_secrets.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The stream engine's reports turned into what a key shows: status lines,
// the reason under them, titles, built-in pictures, and the console's lines.

namespace {

void PrintConsoleLine(const std::string& line) {
  std::fputs((MaskUrlPasswords(line) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

const char* AnimationStatus(int n) {
  if (n % 41 == 0) return kStatusStreamingDot1;
  if (n % 81 == 0) return kStatusStreamingDot2;
  if (n % 121 == 0) return kStatusStreamingDot3;
  return nullptr;
}

}  // namespace

void MyStreamDeckPlugin::ReportIdle(const KeyAddress& key) { ShowDefaultImage(kIdleImage, key.context, key.worker); }

void MyStreamDeckPlugin::ReportPacket(const KeyAddress& key, int n) {
  if (const char* status = AnimationStatus(n)) ShowStatus(status, key.context, key.worker);
}

namespace {

// What a key shows of a step, in the order it is shown.
enum class Show {
  kErrorImage,
  kConsole,      // the status line on the console, URL passwords masked
  kRawConsole,   // the status line on the console as it is
  kStatus,
  kDetail,       // the report's text under the status
  kReason,       // the report's text, with the time to the next try when one is planned
  kClearDetail,  // a reason from an earlier attempt no longer applies
  kAskingCamera,  // an onvif:// camera is asked for its stream
  kLastPicture,  // "Last picture" and the time of day in the report's text
  kTitleProblem,
  kTitleConnecting,
  kTitleNone,
};

struct StepView {
  StreamStep step;
  // The status line; null for none, or for a line made from the report.
  const char* status;
  std::vector<Show> shows;
};

const std::vector<StepView>& StepViews() {
  using S = StreamStep;
  using V = Show;
  static const std::vector<StepView> views = {
      {S::kPausing, nullptr, {V::kStatus}},
      {S::kOpening, nullptr, {V::kTitleProblem, V::kStatus, V::kClearDetail}},
      {S::kResolving, nullptr, {V::kAskingCamera}},
      {S::kConnecting, nullptr, {V::kTitleConnecting}},
      {S::kOpenFailed, kErrorOpen, {V::kErrorImage, V::kConsole, V::kStatus, V::kReason, V::kTitleProblem}},
      {S::kConnected, kStatusConnected, {V::kStatus, V::kTitleProblem}},
      {S::kProbeFailed, kErrorStreamInfo, {V::kErrorImage, V::kConsole, V::kStatus, V::kReason}},
      {S::kFindingVideo, kStatusFindingVideo, {V::kStatus}},
      {S::kNoVideo, kErrorNoVideo, {V::kConsole, V::kStatus, V::kReason}},
      {S::kFoundVideo, kStatusFoundVideo, {V::kStatus}},
      {S::kNoDecoder, kErrorNoCodec, {V::kConsole, V::kStatus, V::kReason, V::kErrorImage}},
      {S::kDecoderFailed, kErrorCodecOpen, {V::kConsole, V::kStatus, V::kReason, V::kErrorImage}},
      {S::kDecoderOpened, kStatusCodecOpened, {V::kStatus}},
      {S::kStreaming, kStatusStreaming, {V::kStatus, V::kDetail, V::kTitleNone}},
      {S::kConnectionLost, kErrorConnectionLost, {V::kStatus, V::kReason}},
      {S::kUnreadable, kErrorUnreadable, {V::kStatus, V::kReason}},
      {S::kSnapshot, nullptr, {V::kStatus, V::kLastPicture, V::kTitleNone}},
      {S::kUndecodable, kErrorDecode, {V::kRawConsole, V::kStatus, V::kReason}},
      {S::kKeyFailed, kErrorKeyStopped, {V::kErrorImage, V::kConsole, V::kStatus, V::kDetail, V::kTitleProblem}},
  };
  return views;
}

// The status lines that carry something of the report.
std::string StatusLine(const StepView& view, const StreamReport& report) {
  switch (report.step) {
    case StreamStep::kPausing:
      return kStatusWaitBefore + std::to_string(report.budget) + kStatusWaitAfter;
    case StreamStep::kOpening:
      return kStatusOpen + report.text;
    case StreamStep::kSnapshot:
      return kStatusSnapshotBefore +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(report.refresh).count()) +
             kStatusSnapshotAfter;
    default:
      return view.status != nullptr ? view.status : "";
  }
}

}  // namespace

void MyStreamDeckPlugin::ReportStep(const KeyAddress& key, const StreamReport& report) {
  const auto& views = StepViews();
  const auto view = std::find_if(views.begin(), views.end(), [&](const StepView& v) { return v.step == report.step; });
  if (view == views.end()) return;
  const std::string& context = key.context;
  const std::uint64_t worker = key.worker;
  const std::string status = StatusLine(*view, report);
  for (const Show show : view->shows) {
    switch (show) {
      case Show::kErrorImage: ShowDefaultImage(kErrorImage, context, worker); break;
      case Show::kConsole: PrintConsoleLine(status); break;
      case Show::kRawConsole:
        std::fputs(status.c_str(), stdout);
        std::fflush(stdout);
        break;
      case Show::kStatus: ShowStatus(status, context, worker); break;
      case Show::kDetail: ShowDetail(report.text, context, worker); break;
      case Show::kReason:
        if (report.nextTry.count() > 0) {
          ShowNextTry(report.text, report.nextTry, context, worker);
        } else {
          ShowDetail(report.text, context, worker);
        }
        break;
      case Show::kClearDetail: ShowDetail("", context, worker); break;
      case Show::kAskingCamera: ShowDetail(kDetailAskingCamera, context, worker); break;
      case Show::kLastPicture: ShowDetail(kDetailLastPicture + report.text, context, worker); break;
      case Show::kTitleProblem: SetKeyTitle(kTitleProblem, context, worker); break;
      case Show::kTitleConnecting: SetKeyTitle(kTitleConnecting, context, worker); break;
      case Show::kTitleNone: SetKeyTitle(kTitleNone, context, worker); break;
    }
  }
}
