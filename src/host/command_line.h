#pragma once

#include <nlohmann/json.hpp>

#include <string>

struct CommandLine {
  int port = 0;
  std::string pluginUUID;
  std::string registerEvent;
  std::string info;
};

// args excludes the program name. False when the count is not eight or a value is absent.
bool ParseCommandLine(int count, const char* const* args, CommandLine& out);

// "application"."language" of the info document, "en" when it has none.
std::string LanguageFromInfo(const std::string& info);

// The "devices" list of the info document: objects with "id", "name", "size"
// and "type", as "deviceDidConnect" describes a device. Empty when it has none.
nlohmann::json DevicesFromInfo(const std::string& info);
