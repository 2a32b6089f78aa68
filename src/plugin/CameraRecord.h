#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string>

class CallBackTimer;

inline constexpr int kTimerRingSize = 50;

// One key's settings and its ring of worker timers. Copied by value: a copy
// shares the timers, it never duplicates them.
struct CameraRecord {
  std::string url;
  int zoom = 0;
  int x = 0;
  int y = 0;
  std::array<CallBackTimer*, kTimerRingSize> timers{};
  int currentTimer = 0;
  std::string execFile;
  std::string execParameters;
};

// Applies the settings keys present in source (an object of JSON strings).
// A present key that is not a string throws nlohmann::json::type_error, with
// record possibly half-written: callers read into a copy.
void ReadSettings(const nlohmann::json& source, CameraRecord& record);
