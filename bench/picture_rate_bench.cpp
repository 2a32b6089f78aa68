// What a key's picture-rate cap saves: CPU of the keycam process for one key
// showing every picture of its camera, and capped at 5, 2 and 1 pictures a
// second, on 1280x720 cameras at 25 pictures/s: H.264 over RTSP with a key
// frame every second, and MJPEG over HTTP; then four keys with mixed caps on
// one camera. A capped camera decodes only what its keys will show: MJPEG
// pictures that no key is due for are not decoded, and H.264 is decoded from
// its key frames alone when no key wants more pictures than they give.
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
  std::string caps;  // the keys' caps, "all" for none
  bool complete = false;
  double cores = 0;
  std::vector<double> shown;  // per key, pictures a second at the host
};

std::string CapsName(const std::vector<std::string>& caps) {
  std::string name;
  for (const std::string& cap : caps) name += (name.empty() ? "" : "+") + (cap.empty() ? std::string("all") : cap);
  return name;
}

Run Measure(const Settings& settings, const std::string& cameraName, const std::string& url,
            const std::vector<std::string>& caps) {
  Run run;
  run.camera = cameraName;
  run.caps = CapsName(caps);
  HostSimulator::Options hostOptions;
  hostOptions.executable = settings.executable;
  HostSimulator host(hostOptions);
  if (!host.WaitForRegistration()) return run;
  const int pid = host.Plugin().Pid();
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < caps.size(); ++i) {
    keys.push_back("key-" + std::to_string(i));
    host.WillAppear(keys.back(), {{"ipcam_url", url}, {"zoom", "2"}, {"pictures_per_second", caps[i]}});
  }
  for (const std::string& key : keys)
    if (!host.WaitForMessage(key, keys::IsCameraImage, kStartGuard, 3)) return run;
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
  for (const std::string& key : keys)
    run.shown.push_back(static_cast<double>(std::count_if(sent.begin(), sent.end(), [&](const HostMessage& m) {
                          return m.Context() == key && keys::IsCameraImage(m);
                        })) /
                        window);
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
  options.keyInterval = kRate;  // a key frame every second
  options.sharedMedia = true;
  camera::RtspCamera rtsp(options);
  std::vector<std::string> moving;
  for (int i = 0; i < 50; ++i) moving.push_back(camera::MakeMovingJpeg(i, 1280, 720));
  camera::MjpegCameraServer mjpeg([&moving](std::uint64_t index) { return moving[index % moving.size()]; },
                                  camera::MjpegCameraServer::Options::Rate(kRate));

  std::printf("zoom 2, 1280x720 cameras at %d pictures/s; %.0f s warm-up, %.0f s window\n", kRate, settings.warmUp,
              settings.seconds);
  std::vector<Run> runs;
  const std::pair<std::string, std::string> cameras[] = {{"H.264 RTSP, key 1/s", rtsp.Url()},
                                                         {"MJPEG HTTP", mjpeg.Url()}};
  const std::vector<std::vector<std::string>> capSets = {{""}, {"5"}, {"2"}, {"1"}, {"5", "2", "1", "1"}};
  for (const auto& [name, url] : cameras) {
    for (const auto& caps : capSets) {
      runs.push_back(Measure(settings, name, url, caps));
      std::printf("%s, caps %s: %s\n", name.c_str(), runs.back().caps.c_str(),
                  runs.back().complete ? "done" : "INCOMPLETE");
      std::fflush(stdout);
    }
  }
  std::printf("\n%-20s %-9s %8s %8s  %s\n", "camera", "caps", "cores", "of all", "pictures/s per key");
  for (const Run& r : runs) {
    if (!r.complete) {
      std::printf("%-20s %-9s   incomplete\n", r.camera.c_str(), r.caps.c_str());
      continue;
    }
    const auto all = std::find_if(runs.begin(), runs.end(),
                                  [&](const Run& o) { return o.camera == r.camera && o.caps == "all" && o.complete; });
    char share[16] = "-";
    if (all != runs.end() && all->cores > 0) std::snprintf(share, sizeof share, "%.2f", r.cores / all->cores);
    std::string shown;
    for (const double rate : r.shown) {
      char one[16];
      std::snprintf(one, sizeof one, "%s%.1f", shown.empty() ? "" : " ", rate);
      shown += one;
    }
    std::printf("%-20s %-9s %8.3f %8s  %s\n", r.camera.c_str(), r.caps.c_str(), r.cores, share, shown.c_str());
  }
  std::printf("\n  cores      keycam's user + system CPU seconds per second over the window\n");
  std::printf("  of all     cores against the same camera's single key showing every picture\n");
  return std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.complete; }) ? 0 : 1;
}
