// What keys that watch the same camera cost, against keys that each watch a
// camera of their own: CPU of the keycam process and pictures per second per
// key, for a growing number of keys.
//
// The real executable runs under the simulated host. Every camera is an
// rtsp_camera program with a live 1280x720 H.264 pattern at 25 pictures/s,
// encoding once for all its clients as a real camera does; each key crops its
// own window (zoom 2, spread over the picture). keycam's CPU is read from
// /proc/<pid>/stat over a fixed window after a warm-up; the cameras' CPU is
// reported apart, never counted in keycam's.
//
// Usage: bench_shared_camera [--seconds S] [--warm-up S] [--keys 1,2,4,6,8] [--executable PATH]

#include "bench_support.h"
#include "fixtures/camera/rtsp_camera.h"
#include "fixtures/host/host_simulator.h"
#include "key_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 25;
// Pictures every key shows before the warm-up starts: all keys stream by then.
constexpr int kStartPictures = 25;
constexpr auto kStartGuard = std::chrono::seconds(90);

enum class Layout { kOneCamera, kOwnCameras };

const char* Name(Layout layout) { return layout == Layout::kOneCamera ? "one camera" : "own cameras"; }

struct Settings {
  double seconds = 20;  // the measuring window
  double warmUp = 5;
  std::vector<int> keyCounts{1, 2, 4, 6, 8};
  std::string executable;
};

struct Run {
  Layout layout = Layout::kOneCamera;
  int keys = 0;
  bool complete = false;
  double cores = 0;        // keycam's CPU seconds per second of the window
  double cameraCores = 0;  // all camera processes together
  std::vector<double> rates;  // camera pictures per second per key, at the host
};

// Each key its own window of the picture: zoom 2, spread left to right and
// alternately above and below the middle.
nlohmann::json KeySettings(const std::string& url, int key, int keys) {
  const int x = keys > 1 ? -90 + 180 * key / (keys - 1) : 0;
  const int y = key % 2 == 0 ? -50 : 50;
  return {{"ipcam_url", url}, {"zoom", "2"}, {"x", std::to_string(x)}, {"y", std::to_string(y)}};
}

double CamerasCpuSeconds(std::vector<std::unique_ptr<camera::RtspCamera>>& cameras) {
  double total = 0;
  for (auto& c : cameras) total += std::max(bench::ProcessCpuSeconds(c->Pid()), 0.0);
  return total;
}

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

Run Measure(const Settings& settings, Layout layout, int keyCount) {
  Run run;
  run.layout = layout;
  run.keys = keyCount;

  camera::RtspCamera::Options options;
  options.pattern = camera::RtspCamera::Pattern::kLive;
  options.width = kWidth;
  options.height = kHeight;
  options.rate = kRate;
  options.sharedMedia = true;
  std::vector<std::unique_ptr<camera::RtspCamera>> cameras;
  const int cameraCount = layout == Layout::kOneCamera ? 1 : keyCount;
  for (int c = 0; c < cameraCount; ++c) cameras.push_back(std::make_unique<camera::RtspCamera>(options));

  HostSimulator::Options hostOptions;
  hostOptions.executable = settings.executable;
  HostSimulator host(hostOptions);
  if (!host.WaitForRegistration()) {
    std::fprintf(stderr, "the plugin did not register\n");
    return run;
  }
  const int pid = host.Plugin().Pid();

  std::vector<std::string> contexts;
  for (int k = 0; k < keyCount; ++k) {
    contexts.push_back("shared-key-" + std::to_string(k + 1));
    host.WillAppear(contexts.back(), KeySettings(cameras[k % cameras.size()]->Url(), k, keyCount));
  }
  const bool streaming = host.WaitFor(
      [&](const std::vector<HostMessage>& messages) {
        std::map<std::string, int> shown;
        for (const HostMessage& m : messages) {
          if (keys::IsCameraImage(m)) ++shown[m.Context()];
        }
        return std::all_of(contexts.begin(), contexts.end(),
                           [&](const std::string& c) { return shown[c] >= kStartPictures; });
      },
      kStartGuard);
  if (!streaming) {
    std::fprintf(stderr, "%s, %d keys: not every key streams\n", Name(layout), keyCount);
    return run;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.warmUp));

  host.TakeMessages();
  const double cpuBefore = bench::ProcessCpuSeconds(pid);
  const double camerasBefore = CamerasCpuSeconds(cameras);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
  const double cpuAfter = bench::ProcessCpuSeconds(pid);
  const double camerasAfter = CamerasCpuSeconds(cameras);
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  std::map<std::string, int> shown;
  for (const HostMessage& m : host.TakeMessages()) {
    if (keys::IsCameraImage(m)) ++shown[m.Context()];
  }
  if (cpuBefore < 0 || cpuAfter < 0) {
    std::fprintf(stderr, "%s, %d keys: the plugin process ended\n", Name(layout), keyCount);
    return run;
  }

  run.cores = (cpuAfter - cpuBefore) / window;
  run.cameraCores = (camerasAfter - camerasBefore) / window;
  for (const std::string& c : contexts) run.rates.push_back(shown[c] / window);
  run.complete = true;
  return run;
}

void PrintTable(const std::vector<Run>& runs) {
  std::printf("\n%-12s %4s %8s %9s %9s %19s %13s\n", "cameras", "keys", "cores", "ratio", "per key",
              "pictures/s per key", "camera cores");
  std::map<Layout, double> oneKey;
  for (const Run& r : runs) {
    if (r.complete && r.keys == 1) oneKey[r.layout] = r.cores;
  }
  for (const Run& r : runs) {
    if (!r.complete) {
      std::printf("%-12s %4d   incomplete\n", Name(r.layout), r.keys);
      continue;
    }
    const auto [low, high] = std::minmax_element(r.rates.begin(), r.rates.end());
    const auto base = oneKey.find(r.layout);
    char ratio[32] = "-";
    if (base != oneKey.end() && base->second > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", r.cores / base->second);
    std::printf("%-12s %4d %8.3f %9s %9.3f %9.1f to %5.1f %13.3f\n", Name(r.layout), r.keys, r.cores, ratio,
                r.cores / r.keys, *low, *high, r.cameraCores);
  }
  std::printf("\n  cores      keycam's user + system CPU seconds per second over the window\n");
  std::printf("  ratio      cores / cores of one key with the same cameras\n");
  std::printf("  pictures/s camera pictures each key received at the host, slowest to fastest key\n");
  std::printf("  camera     CPU of the rtsp_camera processes, not in keycam's figure\n");
}

bool ParseArguments(int argc, char** argv, Settings& settings) {
  const bool parsed = bench::ParseOptions(
      argc, argv,
      {{"--seconds", [&](const std::string& v) { settings.seconds = std::atof(v.c_str()); }},
       {"--warm-up", [&](const std::string& v) { settings.warmUp = std::atof(v.c_str()); }},
       {"--keys",
        [&](const std::string& v) {
          settings.keyCounts.clear();
          std::stringstream list(v);
          std::string item;
          while (std::getline(list, item, ',')) settings.keyCounts.push_back(std::atoi(item.c_str()));
        }},
       {"--executable", [&](const std::string& v) { settings.executable = v; }}});
  const bool keysValid = !settings.keyCounts.empty() &&
                         std::all_of(settings.keyCounts.begin(), settings.keyCounts.end(), [](int k) { return k > 0; });
  return parsed && keysValid && settings.seconds > 0 && settings.warmUp >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--warm-up S] [--keys 1,2,4,6,8] [--executable PATH]\n", argv[0]);
    return 2;
  }
  std::printf("%dx%d H.264 at %d pictures/s over RTSP; zoom 2; %.0f s warm-up, %.0f s window\n", kWidth, kHeight,
              kRate, settings.warmUp, settings.seconds);
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::fflush(stdout);

  std::vector<Run> runs;
  for (Layout layout : {Layout::kOneCamera, Layout::kOwnCameras}) {
    for (int keys : settings.keyCounts) {
      runs.push_back(Measure(settings, layout, keys));
      const Run& r = runs.back();
      std::printf("%s, %d key%s: %s\n", Name(layout), keys, keys == 1 ? "" : "s", r.complete ? "done" : "INCOMPLETE");
      std::fflush(stdout);
    }
  }
  PrintTable(runs);
  std::printf("\nload average at the end: %s\n", LoadAverage().c_str());
  return std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.complete; }) ? 0 : 1;
}
