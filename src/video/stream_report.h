#pragma once

// What a camera's connection is doing, as the stream engine tells each key on
// it. The engine knows no texts a user reads: whoever shows the key turns
// these into its lines, titles and pictures.

#include <algorithm>
#include <chrono>
#include <string>

enum class StreamStep {
  kPausing,         // a paced reconnect waits first; budget: attempts left
  kOpening,         // an attempt begins; text: the URL
  kResolving,       // an onvif:// camera is asked for its stream's address
  kConnecting,      // the input is being opened
  kOpenFailed,      // text: the reason; nextTry: when the camera is tried again
  kConnected,       // opened; the stream is probed next
  kProbeFailed,     // text: the reason; nextTry as for kOpenFailed
  kFindingVideo,
  kNoVideo,         // text: the reason
  kFoundVideo,
  kNoDecoder,       // text: the reason
  kDecoderFailed,   // text: the reason; nextTry, when there is one
  kDecoderOpened,
  kStreaming,       // text: what is streamed ("1280 × 720 · H.264 · 25 fps")
  kConnectionLost,  // text: the reason; a paced countdown follows, its first try at nextTry
  kUnreadable,      // text: the reason; nothing could be read; nextTry
  kUndecodable,     // text: the reason; nothing could be decoded for a while; nextTry
  kSnapshot,        // a still camera gave its picture; refresh: how often it is fetched
  kKeyFailed,       // the key's own worker failed and has left its camera; text: the reason
};

// The steps of an attempt that goes well, from its opening to its pictures.
inline bool IsProgress(StreamStep step) {
  switch (step) {
    case StreamStep::kOpening:
    case StreamStep::kResolving:
    case StreamStep::kConnecting:
    case StreamStep::kConnected:
    case StreamStep::kFindingVideo:
    case StreamStep::kFoundVideo:
    case StreamStep::kDecoderOpened:
    case StreamStep::kStreaming:
      return true;
    default:
      return false;
  }
}

// How often a still camera (an input that ends after one picture) is fetched
// again, unless its keys ask otherwise.
inline constexpr std::chrono::milliseconds kDefaultSnapshotRefresh{2000};

struct StreamReport {
  StreamStep step = StreamStep::kOpening;
  std::string text;
  int budget = 0;
  // Zero: no next try is planned by the failure itself.
  std::chrono::milliseconds nextTry{0};
  // A still camera's refresh time, which its keys show.
  std::chrono::milliseconds refresh{0};
};

// A report told again, to a key that joined after it was made: a
// failure's wait is what is left of it.
inline StreamReport ToldAgain(StreamReport report, std::chrono::steady_clock::duration since) {
  if (report.nextTry.count() <= 0) return report;
  // The try is due or under way: still to come, never past.
  report.nextTry = std::max(report.nextTry - std::chrono::duration_cast<std::chrono::milliseconds>(since),
                            std::chrono::milliseconds{1});
  return report;
}
