#include "host/command_line.h"

#include "host/json_fields.h"
#include "support/decimal.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace {

constexpr int kArgumentCount = 8;

}  // namespace

bool ParseCommandLine(int count, const char* const* args, CommandLine& out) {
  if (count != kArgumentCount) {
    return false;
  }
  CommandLine parsed;
  // Fixed positions: an option name standing where a value belongs is a value.
  for (int i = 0; i < kArgumentCount; i += 2) {
    const char* option = args[i];
    const char* value = args[i + 1];
    if (std::strcmp(option, "-port") == 0) {
      parsed.port = ParseLeadingInt(value);
    } else if (std::strcmp(option, "-pluginUUID") == 0) {
      parsed.pluginUUID = value;
    } else if (std::strcmp(option, "-registerEvent") == 0) {
      parsed.registerEvent = value;
    } else if (std::strcmp(option, "-info") == 0) {
      parsed.info = value;
    }
  }
  if (parsed.port == 0 || parsed.pluginUUID.empty() || parsed.registerEvent.empty() || parsed.info.empty()) {
    return false;
  }
  out = std::move(parsed);
  return true;
}

std::string LanguageFromInfo(const std::string& info) {
  std::string language = "en";
  if (NestedDeeperThan(info, kMaxJsonDepth)) {
    return language;
  }
  try {
    const nlohmann::json document = nlohmann::json::parse(info);
    nlohmann::json application;
    if (GetObjectField(document, "application", application)) {
      language = GetStringField(application, "language", language);
    }
  } catch (...) {
    // A host description we cannot read still leaves us usable in English.
  }
  return language;
}

nlohmann::json DevicesFromInfo(const std::string& info) {
  nlohmann::json devices = nlohmann::json::array();
  if (NestedDeeperThan(info, kMaxJsonDepth)) return devices;
  try {
    const nlohmann::json document = nlohmann::json::parse(info);
    if (document.is_object() && document.contains("devices") && document["devices"].is_array()) {
      for (const nlohmann::json& device : document["devices"])
        if (device.is_object() && device.contains("id") && device["id"].is_string()) devices.push_back(device);
    }
  } catch (...) {
    // A host description we cannot read names no devices; keys then keep the standard size.
  }
  return devices;
}
