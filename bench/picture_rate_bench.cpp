// What a key's picture-rate cap saves: CPU of the keycam process for one key
// showing every picture of its camera, and capped at 5 and at 1 picture a
// second, on a 1280x720 H.264 camera over RTSP and a 640x480 MJPEG camera over
// HTTP, both at 25 pictures/s. The camera's pictures are decoded either way;
// the cap spares the crop, scale and encoding of the skipped ones.
//
// Usage: bench_picture_rate [--seconds S] [--warm-up S] [--executable PATH]

#include "bench_support.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/rtsp_camera.h"
#include "fixtures/host/host_simulator.h"
#include "key_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 25;
constexpr auto kStartGuard = std::chrono::seconds(90);

struct Settings {
  double seconds = 20;
  double warmUp = 5;
  std::string executable;
};

struct Run {
  std::string camera;
  std::string cap;
  bool complete = false;
  double cores = 0;
  double shown = 0;  // pictures a second at the host
};

Run Measure(const Settings& settings, const std::string& cameraName, const std::string& url, const std::string& cap) {
  Run run;
  run.camera = cameraName;
  run.cap = cap.empty() ? "all" : cap;
  HostSimulator::Options hostOptions;
  hostOptions.executable = settings.executable;
  HostSimulator host(hostOptions);
  if (!host.WaitForRegistration()) return run;
  const int pid = host.Plugin().Pid();
  host.WillAppear("key", {{"ipcam_url", url}, {"zoom", "2"}, {"pictures_per_second", cap}});
  if (!host.WaitForMessage("key", keys::IsCameraImage, kStartGuard, 3)) return run;
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.warmUp));

  host.TakeMessages();
  const double before = bench::ProcessCpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
  const double after = bench::ProcessCpuSeconds(pid);
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  const auto sent = host.TakeMessages();
  if (before < 0 || after < 0) return run;
  run.cores = (after - before) / window;
  run.shown = static_cast<double>(std::count_if(sent.begin(), sent.end(), keys::IsCameraImage)) / window;
  run.complete = true;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const bool parsed = bench::ParseOptions(
      argc, argv,
      {{"--seconds", [&](const std::string& v) { settings.seconds = std::atof(v.c_str()); }},
       {"--warm-up", [&](const std::string& v) { settings.warmUp = std::atof(v.c_str()); }},
       {"--executable", [&](const std::string& v) { settings.executable = v; }}});
  if (!parsed || settings.seconds <= 0 || settings.warmUp < 0) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--warm-up S] [--executable PATH]\n", argv[0]);
    return 2;
  }

  camera::RtspCamera::Options options;
  options.pattern = camera::RtspCamera::Pattern::kLive;
  options.width = 1280;
  options.height = 720;
  options.rate = kRate;
  options.sharedMedia = true;
  camera::RtspCamera rtsp(options);
  camera::MjpegCameraServer mjpeg(
      [](std::uint64_t index) { return camera::MakeMovingJpeg(index % 250, 640, 480); },
      camera::MjpegCameraServer::Options::Rate(kRate));

  std::printf("one key, zoom 2, cameras at %d pictures/s; %.0f s warm-up, %.0f s window\n", kRate, settings.warmUp,
              settings.seconds);
  std::vector<Run> runs;
  const std::pair<std::string, std::string> cameras[] = {{"H.264 1280x720 RTSP", rtsp.Url()},
                                                         {"MJPEG 640x480 HTTP", mjpeg.Url()}};
  for (const auto& [name, url] : cameras) {
    for (const char* cap : {"", "5", "1"}) {
      runs.push_back(Measure(settings, name, url, cap));
      std::printf("%s, cap %s: %s\n", name.c_str(), runs.back().cap.c_str(), runs.back().complete ? "done" : "INCOMPLETE");
      std::fflush(stdout);
    }
  }
  std::printf("\n%-22s %5s %8s %12s %10s\n", "camera", "cap", "cores", "pictures/s", "of all");
  for (const Run& r : runs) {
    if (!r.complete) {
      std::printf("%-22s %5s   incomplete\n", r.camera.c_str(), r.cap.c_str());
      continue;
    }
    const auto all = std::find_if(runs.begin(), runs.end(),
                                  [&](const Run& o) { return o.camera == r.camera && o.cap == "all" && o.complete; });
    char share[16] = "-";
    if (all != runs.end() && all->cores > 0) std::snprintf(share, sizeof share, "%.0f %%", 100 * r.cores / all->cores);
    std::printf("%-22s %5s %8.3f %12.1f %10s\n", r.camera.c_str(), r.cap.c_str(), r.cores, r.shown, share);
  }
  std::printf("\n  cores      keycam's user + system CPU seconds per second over the window\n");
  std::printf("  of all     cores against the same camera's key showing every picture\n");
  return std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.complete; }) ? 0 : 1;
}
