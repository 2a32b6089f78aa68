#pragma once

#include "plugin/key_block.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CallBackTimer;
class KeyInbox;

inline constexpr int kDefaultRefreshSeconds = 2;
// An hour: a still camera is still worth a look once an hour.
inline constexpr int kLongestRefreshSeconds = 3600;

// What the action's settings say about one key. Handlers read settings into a
// copy and store it whole, so an event that fails half-way changes nothing.
struct CameraSettings {
  std::string url;
  // A decimal; below 1 (as when missing) it counts as 1.
  double zoom = 0;
  int x = 0;
  int y = 0;
  std::string execFile;
  std::string execParameters;
  // At most this many key pictures a second; 0: every picture the camera sends.
  int picturesPerSecond = 0;
  // How often a still camera is fetched again.
  int refreshSeconds = kDefaultRefreshSeconds;
  // The key is part of its camera's block of keys on its device, which sets
  // its window instead of zoom, x and y.
  bool span = false;
};

// One key: its settings and its running worker's timer, which the record owns.
// A restart hands the running one to the reaper at once: nothing here holds a
// worker that has ended.
struct CameraRecord : CameraSettings {
  CameraRecord();
  explicit CameraRecord(const CameraSettings& settings);
  ~CameraRecord();
  CameraRecord(CameraRecord&&) noexcept;
  CameraRecord& operator=(CameraRecord&&) noexcept;

  // The device the key is on, as its appearance named it.
  std::string device;
  // Where the key sits on it; none for a key in a multi action, which has no place.
  std::optional<KeyPlace> place;
  // A dial of a Stream Deck +, rather than a key: its place is its column
  // under the touch strip, and it shows its camera on its part of the strip.
  bool onDial = false;
  // The dial is held in and has not turned since it went down: letting it go is a push.
  bool pushing = false;
  // The key's cell in its camera's block of keys on its device, worked out as
  // keys come, go and change; no columns while it spans none.
  BlockCell block;
  std::unique_ptr<CallBackTimer> worker;
  // The id of worker's timer (0: none): the one worker whose messages the key shows.
  std::uint64_t currentWorker = 0;
  // The current worker's inbox on its camera: a changed refresh time reaches
  // the camera through it at once, not with the next picture.
  std::shared_ptr<KeyInbox> inbox;
};

// Applies the settings keys present in source (an object of JSON strings).
// A present key that is not a string throws nlohmann::json::type_error, with
// settings possibly half-written: callers read into a copy.
void ReadSettings(const nlohmann::json& source, CameraSettings& settings);
