#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/status_texts.h"
#include "support/url_secrets.h"

#include <cstdio>
#include <string>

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

void MyStreamDeckPlugin::ReportStep(const KeyAddress& key, const StreamReport& report) {
  const std::string& context = key.context;
  const std::uint64_t worker = key.worker;
  // A failed step: its console line, its status line and the reason under it.
  const auto failed = [&](const char* status) {
    PrintConsoleLine(status);
    ShowStatus(status, context, worker);
    if (report.nextTry.count() > 0) {
      ShowNextTry(report.text, report.nextTry, context, worker);
    } else {
      ShowDetail(report.text, context, worker);
    }
  };
  switch (report.step) {
    case StreamStep::kPausing:
      ShowStatus(kStatusWaitBefore + std::to_string(report.budget) + kStatusWaitAfter, context, worker);
      break;
    case StreamStep::kOpening:
      SetKeyTitle(kTitleProblem, context, worker);
      ShowStatus(kStatusOpen + report.text, context, worker);
      // A reason from an earlier attempt no longer applies.
      ShowDetail("", context, worker);
      break;
    case StreamStep::kConnecting:
      SetKeyTitle(kTitleConnecting, context, worker);
      break;
    case StreamStep::kOpenFailed:
      ShowDefaultImage(kErrorImage, context, worker);
      failed(kErrorOpen);
      SetKeyTitle(kTitleProblem, context, worker);
      break;
    case StreamStep::kConnected:
      ShowStatus(kStatusConnected, context, worker);
      SetKeyTitle(kTitleProblem, context, worker);
      break;
    case StreamStep::kProbeFailed:
      ShowDefaultImage(kErrorImage, context, worker);
      failed(kErrorStreamInfo);
      break;
    case StreamStep::kFindingVideo:
      ShowStatus(kStatusFindingVideo, context, worker);
      break;
    case StreamStep::kNoVideo:
      failed(kErrorNoVideo);
      break;
    case StreamStep::kFoundVideo:
      ShowStatus(kStatusFoundVideo, context, worker);
      break;
    case StreamStep::kNoDecoder:
    case StreamStep::kDecoderFailed:
      failed(report.step == StreamStep::kNoDecoder ? kErrorNoCodec : kErrorCodecOpen);
      ShowDefaultImage(kErrorImage, context, worker);
      break;
    case StreamStep::kDecoderOpened:
      ShowStatus(kStatusCodecOpened, context, worker);
      break;
    case StreamStep::kStreaming:
      ShowStatus(kStatusStreaming, context, worker);
      ShowDetail(report.text, context, worker);
      SetKeyTitle(kTitleNone, context, worker);
      break;
    case StreamStep::kConnectionLost:
      ShowStatus(kErrorConnectionLost, context, worker);
      ShowDetail(report.text, context, worker);
      break;
    case StreamStep::kUnreadable:
      ShowStatus(kErrorUnreadable, context, worker);
      ShowDetail(report.text, context, worker);
      break;
    case StreamStep::kSnapshot: {
      const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(report.nextTry).count();
      ShowStatus(kStatusSnapshotBefore + std::to_string(seconds) + kStatusSnapshotAfter, context, worker);
      ShowDetail(kDetailLastPicture + report.text, context, worker);
      SetKeyTitle(kTitleNone, context, worker);
      break;
    }
    case StreamStep::kUndecodable:
      std::fputs(kErrorDecode, stdout);
      std::fflush(stdout);
      ShowStatus(kErrorDecode, context, worker);
      ShowDetail(report.text, context, worker);
      break;
  }
}
