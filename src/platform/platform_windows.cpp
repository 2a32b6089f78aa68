#include "platform/platform.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

std::string ExecutablePath() {
  // The classic path limit; a longer path arrives cut off, as the host expects.
  char buffer[260] = {};
  if (GetModuleFileNameA(nullptr, buffer, sizeof buffer) == 0) return {};
  return std::string(buffer, strnlen(buffer, sizeof buffer - 1));
}

std::string NativePath(const std::string& path) {
  return path;
}

void OpenFile(const std::string& file, const std::string& parameters) {
  if (file.empty()) return;
  // A file that cannot be opened is the user's to notice; nothing is reported.
  ShellExecuteA(nullptr, "open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
}
