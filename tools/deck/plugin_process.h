#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace deck {

// The plugin as the host runs it: started directly (no shell) in its own
// folder, with standard output and error left on the deck's.
class PluginProcess {
public:
  PluginProcess() = default;
  ~PluginProcess();
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  // Throws std::runtime_error when the program cannot be started. A process
  // started before is killed first if it still runs.
  void Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& workingDirectory);
  pid_t Pid() const { return pid; }
  // Whether the end of the current process has been passed on.
  bool Reported() const { return reported; }
  void MarkReported() { reported = true; }
  // The exit status (128 + signal for a killed one) once it has ended; never blocks.
  std::optional<int> Poll();
  // SIGKILL and reap, if it still runs.
  void Kill();

private:
  pid_t pid = -1;
  std::optional<int> status;
  bool reported = false;
};

}  // namespace deck
