// Linux: the executable's path from /proc, programs started by a double fork
// that hands them to init, and the freedesktop opener, xdg-open.

#include "platform/launch.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kNoOpener[] = "no program opens such files here (xdg-open is missing)";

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

}  // namespace

// Starts program in a grandchild that init adopts, so the caller neither
// waits for it nor leaves a zombie behind when it ends. Returns why it could
// not be started, or empty: a close-on-exec pipe carries the errno of a failed
// fork or exec back, and closes without a word when exec succeeds.
std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
  // Everything the children need is prepared here: between fork and exec only
  // async-signal-safe calls are allowed, as other threads may hold locks.
  std::vector<char*> argv = ArgumentVector(arguments);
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

// The double fork leaves nothing to collect: init adopts the programs.
int CollectEndedPrograms() { return 0; }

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

OpenerCall DesktopOpener(const std::string& target, const std::string&) {
  // xdg-open takes no parameters for what it opens.
  const std::string opener = SearchPath("xdg-open");
  if (opener.empty()) return {{}, {}, kNoOpener};
  return {opener, {"xdg-open", target}, {}};
}
