#pragma once

// The narrow way up from the stream engine to whoever shows a key: the
// engine's reports, one key's pictures, and the crop it wants now. Called on
// the key's own worker thread.

#include "video/crop.h"
#include "video/key_size.h"
#include "video/stream_report.h"

#include <chrono>
#include <cstdint>
#include <string>

// One key's worker: the key context and the worker's id, which tells the
// key's current worker from a superseded one.
struct KeyAddress {
  std::string context;
  std::uint64_t worker = 0;
};

// How a key wants its camera shown, asked for every picture: settings may
// change while the key streams.
struct KeyView {
  // The crop window setting; zoom may be a decimal.
  double zoom = 1;
  int x = 0;
  int y = 0;
  // The key's cell when it spans a block of keys with others, which then
  // takes the place of zoom, x and y; no columns: the key is in no block.
  BlockCell block;
  // The size of the key's picture: its device's key size, or a dial's part
  // of the touch strip.
  int width = kKeyImageSide;
  int height = kKeyImageSide;
  // At most this many pictures a second; 0: every picture the camera sends.
  int picturesPerSecond = 0;
  // How often a still camera is fetched again.
  std::chrono::milliseconds snapshotRefresh{kDefaultSnapshotRefresh};
  // The key's settings page is open and shows the whole picture.
  bool previewing = false;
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
  // A key picture: its JPEG as base64 text.
  virtual void ReportPicture(const KeyAddress& key, std::string base64Jpeg) = 0;
  // The whole camera picture, small, for the key's open settings page: its
  // JPEG as base64 text and its size.
  virtual void ReportPreview(const KeyAddress& key, std::string base64Jpeg, int width, int height) = 0;
  // How to show the next picture; a key without settings any more gets the
  // whole picture height, centred, at the standard size.
  virtual KeyView ViewFor(const KeyAddress& key) = 0;
};
