#include "platform/platform.h"

#include "platform/arguments.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr char kNoOpener[] = "no program opens such files here (xdg-open is missing)";

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The first executable called name in the directories of PATH, or empty.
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

// Leaves the descriptors up to 2 and keep, which the program must not inherit
// either: keep is close-on-exec.
void CloseInheritedDescriptors(int keep, int highestDescriptor) {
  const bool ranged = (keep <= 3 || close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
                      close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0;
  if (ranged) return;
  for (int fd = 3; fd <= highestDescriptor; ++fd)
    if (fd != keep) close(fd);
}

// Tells the waiting caller why the start failed; async-signal-safe.
void ReportStartFailure(int descriptor, int error) {
  while (write(descriptor, &error, sizeof error) < 0 && errno == EINTR) {
  }
}

std::string Describe(int error) { return std::strerror(error); }

// Starts program in a grandchild that init adopts, so the caller neither
// waits for it nor leaves a zombie behind when it ends. Returns why it could
// not be started, or empty: a close-on-exec pipe carries the errno of a failed
// fork or exec back, and closes without a word when exec succeeds.
std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  // Everything the children need is prepared here: between fork and exec only
  // async-signal-safe calls are allowed, as other threads may hold locks.
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const char* programPath = program.c_str();
  const long openMax = sysconf(_SC_OPEN_MAX);
  const int highestDescriptor = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) - 1 : 65535;

  int outcome[2];
  if (pipe2(outcome, O_CLOEXEC) != 0) return Describe(errno);
  const pid_t middle = fork();
  if (middle < 0) {
    const int error = errno;
    close(outcome[0]);
    close(outcome[1]);
    return Describe(error);
  }
  if (middle == 0) {
    close(outcome[0]);
    const pid_t grandchild = fork();
    if (grandchild < 0) ReportStartFailure(outcome[1], errno);
    if (grandchild != 0) _exit(0);

    // Its own session, so signals meant for the plugin's terminal pass it by.
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec; give the program the defaults.
    for (const int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);

    // Keep the program off the plugin's input, and keep the host connection's
    // socket from living on in it after the plugin has ended.
    const int devNull = open("/dev/null", O_RDONLY);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    CloseInheritedDescriptors(outcome[1], highestDescriptor);

    execv(programPath, argv.data());
    ReportStartFailure(outcome[1], errno);
    _exit(127);
  }

  close(outcome[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t got = 0;
  while ((got = read(outcome[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(outcome[0]);
  return got == static_cast<ssize_t>(sizeof error) ? Describe(error) : std::string();
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, const char* const* argv) {
  // POSIX hands over bytes, which the host writes as UTF-8.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

std::string ExecutablePath() {
  std::vector<char> buffer(256);
  // The link may be longer than any fixed buffer; grow until it fits.
  while (buffer.size() <= (1u << 20)) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
  return {};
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

  // Documents, folders and URLs go to the desktop's opener, which takes no
  // parameters. Without one there is nothing to open them with.
  if (!HasUrlScheme(file) && !Exists(file)) return Describe(ENOENT);
  const std::string opener = SearchPath("xdg-open");
  if (opener.empty()) return kNoOpener;
  // A name starting with '-' would be read as an option.
  const std::string target = file[0] == '-' ? "./" + file : file;
  return StartDetached(opener, {"xdg-open", target});
}
