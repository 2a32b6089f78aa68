// macOS: the executable's path from dyld, programs started by posix_spawn in a
// session of their own, and everything else opened as Finder opens it, by
// /usr/bin/open. macOS has neither /proc, nor xdg-open, nor pipe2 and
// close_range; posix_spawn needs none of them, as it reports a failed start
// itself and closes keycam's descriptors with POSIX_SPAWN_CLOEXEC_DEFAULT.

#include "platform/arguments.h"
#include "platform/launch.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr char kOpener[] = "/usr/bin/open";

// The programs started that have not been seen to end.
std::mutex childrenMutex;
std::vector<pid_t> children;  // guarded by childrenMutex

std::string Describe(int error) { return std::strerror(error); }

// A folder named *.app: what Finder starts as an application.
bool IsApplicationBundle(const std::string& path) {
  std::string_view name = path;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  constexpr std::string_view suffix = ".app";
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) return false;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// posix_spawn's attribute and file action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attributesReady_ = posix_spawnattr_init(&attributes_) == 0;
    actionsReady_ = posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attributesReady_) posix_spawnattr_destroy(&attributes_);
    if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool Ready() const { return attributesReady_ && actionsReady_; }
  posix_spawnattr_t* Attributes() { return &attributes_; }
  posix_spawn_file_actions_t* Actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
  bool attributesReady_ = false;
  bool actionsReady_ = false;
};

// Everything the program must not take over from keycam, set up as the Linux
// launcher does it between fork and exec.
int Prepare(SpawnSetup& setup) {
  // Its own session, so signals meant for the plugin's terminal pass it by;
  // no descriptor of keycam's but those named below, so the host connection's
  // socket does not live on in it after the plugin has ended.
  const short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_CLOEXEC_DEFAULT;
  if (const int error = posix_spawnattr_setflags(setup.Attributes(), flags)) return error;
  sigset_t none;
  sigemptyset(&none);
  if (const int error = posix_spawnattr_setsigmask(setup.Attributes(), &none)) return error;
  // Ignored signals stay ignored across exec; give the program the defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&defaults, sig);
  if (const int error = posix_spawnattr_setsigdefault(setup.Attributes(), &defaults)) return error;

  // Off the plugin's input; its output and errors go where keycam's go.
  if (const int error = posix_spawn_file_actions_addopen(setup.Actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0))
    return error;
  for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
    if (const int error = posix_spawn_file_actions_addinherit_np(setup.Actions(), descriptor)) return error;
  }
  return 0;
}

}  // namespace

std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv = ArgumentVector(arguments);

  SpawnSetup setup;
  if (!setup.Ready()) return Describe(ENOMEM);
  if (const int error = Prepare(setup)) return Describe(error);
  pid_t child = 0;
  if (const int error = posix_spawn(&child, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ))
    return Describe(error);

  // The program stays keycam's child until it ends; Launcher collects its
  // end, so it leaves no zombie and no thread of keycam's waits for it.
  std::lock_guard<std::mutex> lock(childrenMutex);
  children.push_back(child);
  return {};
}

int CollectEndedPrograms() {
  std::lock_guard<std::mutex> lock(childrenMutex);
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](pid_t child) {
                                  int status = 0;
                                  pid_t ended = 0;
                                  while ((ended = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
                                  }
                                  // Ended, or not keycam's to wait for any more.
                                  return ended != 0;
                                }),
                 children.end());
  return static_cast<int>(children.size());
}

std::string ExecutablePath() {
  std::uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  // dyld gives "a path", which may hold symbolic links and "..": the plugin
  // finds its folder beside the real one.
  char resolved[PATH_MAX];
  if (realpath(buffer.data(), resolved) == nullptr) return buffer.data();
  return resolved;
}

OpenerCall DesktopOpener(const std::string& target, const std::string& parameters) {
  std::vector<std::string> arguments{"open", target};
  // Finder gives what it opens no parameters; only an application takes them,
  // after --args.
  if (IsApplicationBundle(target)) {
    std::vector<std::string> split = SplitArguments(parameters);
    if (!split.empty()) {
      arguments.push_back("--args");
      arguments.insert(arguments.end(), split.begin(), split.end());
    }
  }
  return {kOpener, arguments, {}};
}
