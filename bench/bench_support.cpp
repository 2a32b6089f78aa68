/*
 * Supplies the helpers the benchmarks share: a temporary folder that lasts as long as its
 * ScratchDir object, CPU time of this process from getrusage or of another from its /proc stat
 * line, a runner that spawns a program with its standard streams on /dev/null and collects its
 * exit status and its own CPU time through wait4, a clip generator built on that runner, and
 * median, least-squares slope and option-pair parsing. The functions keep no shared state.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace bench {

namespace {

// Whole seconds plus microseconds as a fraction, e.g. tv_sec 2 and tv_usec 500000 give 2.5.
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "keycam-bench-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in the string's own buffer, so pattern holds the created path
  // afterwards; a failure throws, so no ScratchDir exists without its folder.
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind silently.
  std::filesystem::remove_all(path_, ignored);
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double ProcessCpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The command name may hold spaces; the numbers follow its closing parenthesis.
  const std::size_t nameEnd = text.rfind(')');
  if (nameEnd == std::string::npos) return -1;
  // Skipping ") " puts the stream at field 3 of the stat line.
  std::istringstream fields(text.substr(nameEnd + 2));
  std::string skipped;
  // Fields 3 to 13 are read and dropped, so the next two reads are fields 14 and 15, user and
  // system time in clock ticks.
  for (int field = 3; field < 14; ++field) fields >> skipped;
  double userTicks = 0, systemTicks = 0;
  fields >> userTicks >> systemTicks;
  // E.g. 250 plus 50 ticks at 100 ticks per second give 3 s; a missing file or a short line leaves
  // the stream failed and yields -1.
  return fields ? (userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK)) : -1;
}

ChildRun RunChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers; the strings in argv outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The file actions have been applied by the spawn, so they can be released before waiting.
  posix_spawn_file_actions_destroy(&actions);

  ChildRun run;
  // A failed start returns exitStatus -1 and cpuSeconds 0.
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 gives this child's own usage, unlike RUSAGE_CHILDREN which sums every child so far.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return run;
  }
  run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  // A child ended by a signal keeps exitStatus -1.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  return run;
}

std::string MakeH264Clip(const std::string& folder, int width, int height, int frames) {
  const std::string clip = folder + "/clip.mp4";
  const std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=30";
  const ChildRun run = RunChild({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                                 "-i", source, "-frames:v", std::to_string(frames), "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", clip});
  return run.exitStatus == 0 ? clip : std::string();
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  // E.g. {3, 1, 2, 4} sorts to 1, 2, 3, 4; mid is 2 and the result (2 + 3) / 2 = 2.5.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Slope(const std::vector<std::pair<double, double>>& points) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  // E.g. points (1,2), (2,4), (3,6): n 3, sx 6, sy 12, sxx 14, sxy 28, spread 42 - 36 = 6, slope
  // (84 - 72) / 6 = 2; equal x give spread 0.
  const double spread = n * sxx - sx * sx;
  return n < 2 || spread <= 0 ? 0 : (n * sxy - sx * sy) / spread;
}

bool ParseOptions(int argc, char** argv, const OptionHandlers& handlers) {
  // Names sit at odd positions and values after them, so the index steps by two; a repeated name
  // calls its handler once per occurrence.
  for (int i = 1; i < argc; i += 2) {
    const auto handler = handlers.find(argv[i]);
    if (handler == handlers.end() || i + 1 >= argc) return false;
    handler->second(argv[i + 1]);
  }
  return true;
}

}  // namespace bench
