#pragma once

#include <optional>
#include <string>

namespace deck {

// Where the deck serves its pages from: "/" and "/deck/..." come from the
// deck's own web folder, "/plugin/..." from the plugin folder (the settings
// page and the icons, as the host loads them from there).
struct WebRoots {
  std::string deckFolder;
  std::string pluginFolder;
};

// The file for a request target such as "/plugin/pi/index.html?x=1", or
// nothing when the target names no file under the roots (".." segments,
// back slashes, encoded separators and unknown prefixes are refused).
std::optional<std::string> FileForTarget(const std::string& target, const WebRoots& roots);

std::string ContentTypeFor(const std::string& path);

// The whole file, or nothing if it is not a readable regular file.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace deck
