#include "support/paths.h"

#include "platform/platform.h"

#include <utility>

namespace {

char SeparatorOf(const std::string& path) {
  return path.find('\\') != std::string::npos ? '\\' : '/';
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool EndsWithChar(const std::string& text, char c) {
  return !text.empty() && text.back() == c;
}

// Drops trailing separators but never the last character, so "/" stays "/".
void TrimTrailingSeparators(std::string& path, char separator) {
  while (path.size() > 1 && path.back() == separator) path.pop_back();
}

}  // namespace

std::string PathLastComponent(const std::string& path) {
  if (path.find_first_of("\\/") == std::string::npos) return path;
  const char separator = SeparatorOf(path);
  // A drive root names itself.
  if (separator == '\\' && EndsWith(path, ":\\")) return path;

  std::string trimmed = path;
  TrimTrailingSeparators(trimmed, separator);
  if (trimmed.size() == 1 && trimmed[0] == separator) return trimmed;

  const std::size_t last = trimmed.rfind(separator);
  if (last == std::string::npos) return trimmed;
  return trimmed.substr(last + 1);
}

std::string PathExtension(const std::string& path) {
  const std::string name = PathLastComponent(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

bool PathIsShareRoot(const std::string& path) {
  if (path.empty()) return false;
  const char separator = SeparatorOf(path);
  const std::string doubled(2, separator);
  if (path.compare(0, 2, doubled) != 0) return false;
  const std::string rest = path.substr(2);
  return rest.find(separator) == rest.rfind(separator);
}

std::string PathParent(const std::string& path) {
  const char separator = SeparatorOf(path);
  if (EndsWith(path, std::string{':', separator}) || PathIsShareRoot(path)) return path;

  std::string trimmed = path;
  TrimTrailingSeparators(trimmed, separator);

  const std::size_t last = trimmed.rfind(separator);
  if (last == std::string::npos) {
    // A bare drive such as "C:" has no backslash, so its root is written with '/'.
    if (EndsWithChar(trimmed, ':')) return trimmed + separator;
    return {};
  }

  std::string head = path.substr(0, last);
  if (EndsWith(head, ":\\")) return head;
  // Drive roots are always spelled with a backslash, whatever the path used.
  if (EndsWithChar(head, ':')) return head + '\\';
  TrimTrailingSeparators(head, separator);
  if (head.empty() && separator == '/') return "/";
  return head;
}

std::string PathJoin(const std::string& folder, const std::string& component) {
  if (folder.empty()) return component;

  const bool folderEnds = EndsWithChar(folder, '\\') || EndsWithChar(folder, '/');
  const bool componentStarts = !component.empty() && (component[0] == '\\' || component[0] == '/');

  std::string joined;
  if (!folderEnds && !componentStarts) {
    joined = folder + '\\' + component;
  } else if (folderEnds && componentStarts) {
    joined = folder + component.substr(1);
  } else {
    joined = folder + component;
  }
  for (char& c : joined) {
    if (c == '/') c = '\\';
  }
  return joined;
}

std::string PluginFolderFromExecutable(const std::string& executablePath) {
  std::string path = executablePath;
  while (!path.empty()) {
    if (path == "/" || EndsWith(path, ":\\")) break;
    // The host installs every plugin into a folder named <id>.sdPlugin.
    if (PathExtension(path) == ".sdPlugin") return path;
    std::string parent = PathParent(path);
    if (parent == path) break;
    path = std::move(parent);
  }
  return {};
}

std::string PluginFolderPath() {
  // Filled only on success, so a failed search is tried again next time.
  // Start-up calls this on the main thread alone, so the store is not locked.
  static std::string cache;
  if (!cache.empty()) return cache;

  const std::string executable = ExecutablePath();
  if (executable.empty()) return cache;
  cache = PluginFolderFromExecutable(executable);
  return cache;
}
