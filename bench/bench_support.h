#pragma once

// What every keycam benchmark needs: a scratch folder, generated media, CPU
// time of this process and of children, and the median of repeated runs.

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A fresh folder under the system's temporary folder, removed with its content.
class ScratchDir {
public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

private:
  std::string path_;
};

// User plus system CPU seconds of this process so far, all threads.
double ProcessCpuSeconds();
// The same for another process, from /proc/<pid>/stat; -1 once it is gone.
double ProcessCpuSeconds(int pid);

struct ChildRun {
  int exitStatus = -1;  // -1 if it could not start or did not exit normally
  double cpuSeconds = 0;  // user plus system of the child alone
};

// Runs argv[0] (searched in PATH) with its output streams sent to /dev/null.
ChildRun RunChild(const std::vector<std::string>& argv);

// An H.264 clip of the given size and length from FFmpeg's test source; empty on failure.
std::string MakeH264Clip(const std::string& folder, int width, int height, int frames);

double Median(std::vector<double> values);

// Least-squares slope of y over x; 0 with fewer than two distinct x.
double Slope(const std::vector<std::pair<double, double>>& points);

// Reads "--name value" pairs, handing each value to the handler of its name.
// False on an unknown name or a name without a value.
using OptionHandlers = std::map<std::string, std::function<void(const std::string& value)>>;
bool ParseOptions(int argc, char** argv, const OptionHandlers& handlers);

}  // namespace bench
