#pragma once

// The narrow way up from the stream engine to whoever shows a key: the
// engine's reports, one key's pictures, and the crop it wants now. Called on
// the key's own worker thread.

#include "video/key_size.h"
#include "video/stream_report.h"

#include <cstdint>
#include <string>

// One key's worker: the key context and the worker's id, which tells the
// key's current worker from a superseded one.
struct KeyAddress {
  std::string context;
  std::uint64_t worker = 0;
};

// The key's crop window setting and the size of its picture.
struct CropSettings {
  int zoom = 1;
  int x = 0;
  int y = 0;
  // The side of the key's picture: its device's key size.
  int side = kKeyImageSide;
};

class KeyReporter {
public:
  virtual ~KeyReporter() = default;

  // The worker started, or ended on request.
  virtual void ReportIdle(const KeyAddress& key) = 0;
  virtual void ReportStep(const KeyAddress& key, const StreamReport& report) = 0;
  // The n-th video packet of the key's stream (0 for the first after
  // kStreaming) was taken by the decoder.
  virtual void ReportPacket(const KeyAddress& key, int n) = 0;
  // A key picture: its JPEG as base64 text, empty when encoding failed.
  virtual void ReportPicture(const KeyAddress& key, std::string base64Jpeg) = 0;
  // The crop and picture size for the next picture; a key without settings
  // any more gets the whole picture height, centred, at the standard size.
  virtual CropSettings CropFor(const KeyAddress& key) = 0;
};
