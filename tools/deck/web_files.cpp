/*
 * Maps an HTTP request target to a file under the deck or plugin folder, picks a Content-Type from
 * its extension, and reads the file whole. FileForTarget strips the query and fragment,
 * percent-decodes, and then checks the relative part segment by segment. Because the check runs
 * after decoding, an encoded ".." such as "%2E%2E" is caught. Every refusal is an empty optional
 * rather than an error.
 */
#include "deck/web_files.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

namespace deck {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; refuses encoded separators and NUL, which would let
// a request step around the segment check.
std::optional<std::string> DecodePath(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    // Two characters must follow the '%': for "a%4", i is 1 and i+2 is 3, which is not below size
    // 3, so the path is refused.
    if (i + 2 >= path.size()) return std::nullopt;
    const int high = HexValue(path[i + 1]);
    const int low = HexValue(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char c = char(high * 16 + low);
    if (c == '/' || c == '\\' || c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// A relative path of plain segments: no empty, "." or ".." segment.
bool SafeRelativePath(const std::string& path) {
  if (path.empty() || path.find('\\') != std::string::npos) return false;
  std::istringstream segments(path);
  std::string segment;
  std::size_t count = 0;
  while (std::getline(segments, segment, '/')) {
    ++count;
    if (segment.empty() || segment == "." || segment == "..") return false;
  }
  // getline drops a trailing empty piece, so "a/" reads as the single segment "a" and only this
  // final check refuses it. "a//b" and a leading '/' yield an empty segment instead.
  return count > 0 && path.back() != '/';
}

}  // namespace

std::optional<std::string> FileForTarget(const std::string& target, const WebRoots& roots) {
  const std::string rawPath = target.substr(0, target.find_first_of("?#"));
  const auto path = DecodePath(rawPath);
  if (!path) return std::nullopt;
  if (*path == "/" || *path == "/index.html") return roots.deckFolder + "/deck.html";

  static const std::pair<std::string, const std::string WebRoots::*> kPrefixes[] = {
      {"/deck/", &WebRoots::deckFolder},
      {"/plugin/", &WebRoots::pluginFolder},
  };
  for (const auto& [prefix, root] : kPrefixes) {
    // The prefix keeps its trailing slash, so "/deck" matches nothing, and "/plugin/" leaves an
    // empty relative part that SafeRelativePath refuses. "/plugin/pi/index.html" becomes
    // pluginFolder + "/pi/index.html".
    if (path->compare(0, prefix.size(), prefix) != 0) continue;
    const std::string relative = path->substr(prefix.size());
    if (!SafeRelativePath(relative)) return std::nullopt;
    return roots.*root + "/" + relative;
  }
  return std::nullopt;
}

std::string ContentTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".gif", "image/gif"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
  };
  const auto dot = path.rfind('.');
  // The dot must come after the last slash; in "v1.2/readme" it does not, so the fallback type is
  // used. Matching is case-sensitive, so ".PNG" also falls back.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    const auto found = kTypes.find(path.substr(dot));
    if (found != kTypes.end()) return found->second;
  }
  return "application/octet-stream";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  struct stat info {};
  // stat comes first so that a directory or other non-regular path yields nothing instead of being
  // opened.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace deck
