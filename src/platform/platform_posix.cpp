#include "platform/platform.h"

#include "platform/arguments.h"
#include "platform/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string SearchPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string directories = path;
  std::size_t begin = 0;
  while (begin <= directories.size()) {
    std::size_t end = directories.find(':', begin);
    if (end == std::string::npos) end = directories.size();
    // An empty entry stands for the current directory.
    std::string directory = directories.substr(begin, end - begin);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + '/' + name;
    if (IsExecutableFile(candidate)) return candidate;
    begin = end + 1;
  }
  return {};
}

namespace {

// Where to start file as a program, or empty when it is no program. Like the
// Windows shell, a bare name is looked for in the current directory first and
// then along PATH.
std::string FindProgram(const std::string& file) {
  if (IsExecutableFile(file)) return file;
  if (file.find('/') != std::string::npos) return {};
  return SearchPath(file);
}

// "scheme:" as URLs begin (http:, mailto:, ...); a drive letter is no scheme.
bool HasUrlScheme(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string Describe(int error) { return std::strerror(error); }

}  // namespace

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
  // POSIX hands over bytes, which the host writes as UTF-8.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

std::filesystem::path NativePath(const std::string& path) {
  std::string native = path;
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::string OpenFile(const std::string& file, const std::string& parameters) {
  if (file.empty()) return {};

  const std::string program = FindProgram(file);
  if (!program.empty()) {
    std::vector<std::string> arguments{file};
    for (std::string& argument : SplitArguments(parameters)) arguments.push_back(std::move(argument));
    return StartDetached(program, arguments);
  }

  // Documents, folders, URLs and applications go to the desktop's opener.
  // Without one there is nothing to open them with.
  if (!HasUrlScheme(file) && !Exists(file)) return Describe(ENOENT);
  // A name starting with '-' would be read as an option.
  const std::string target = file[0] == '-' ? "./" + file : file;
  const OpenerCall opener = DesktopOpener(target, parameters);
  if (opener.program.empty()) return opener.missing;
  return StartDetached(opener.program, opener.arguments);
}
