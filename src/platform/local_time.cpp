/*
 * Formats the current local time as zero-padded "HH:MM:SS", or returns empty when the conversion
 * fails.
 */
#include "platform/local_time.h"

#include <cstdio>
#include <ctime>

std::string LocalTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The C library's localtime shares one result between threads.
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) return std::string();
#else
  if (localtime_r(&now, &local) == nullptr) return std::string();
#endif
  char text[16];
  // Zero padding keeps the width fixed: 9:05:07 prints as "09:05:07".
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}
