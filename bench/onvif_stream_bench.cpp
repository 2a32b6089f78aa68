// What the automatic stream choice saves: CPU of the keycam process for one
// key on a camera with a 1920x1080 main and a 640x360 sub stream (H.264 over
// RTSP at 25 pictures/s), on its onvif:// address (which picks the sub
// stream for a 72-pixel key), against the same key on the main stream's
// rtsp:// address. Also the time to the first picture of each.
//
// Usage: bench_onvif_stream [--seconds S] [--warm-up S] [--executable PATH]

#include "bench_support.h"
#include "fixtures/camera/onvif_camera.h"
#include "fixtures/camera/rtsp_camera.h"
#include "fixtures/host/host_simulator.h"
#include "key_messages.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
  bool complete = false;
  double cores = 0;
  double firstPicture = 0;  // seconds from the key's appearance
  double shown = 0;         // pictures a second at the host
  std::string stream;       // the key's stream line
};

Run Measure(const Settings& settings, const std::string& url) {
  Run run;
  HostSimulator::Options hostOptions;
  hostOptions.executable = settings.executable;
  HostSimulator host(hostOptions);
  if (!host.WaitForRegistration()) return run;
  const int pid = host.Plugin().Pid();
  const auto appeared = Clock::now();
  host.WillAppear("key", {{"ipcam_url", url}});
  if (!host.WaitForMessage("key", keys::IsCameraImage, kStartGuard)) return run;
  for (const HostMessage& m : host.MessagesFor("key"))
    if (keys::IsCameraImage(m)) {
      run.firstPicture = std::chrono::duration<double>(m.at - appeared).count();
      break;
    }
  const auto details = keys::DetailLines(host.MessagesFor("key"));
  if (!details.empty()) run.stream = details.back();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.warmUp));

  host.TakeMessages();
  const double before = bench::ProcessCpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
  const double after = bench::ProcessCpuSeconds(pid);
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  int pictures = 0;
  for (const HostMessage& m : host.TakeMessages())
    if (m.Context() == "key" && keys::IsCameraImage(m)) ++pictures;
  if (before < 0 || after < 0) return run;
  run.cores = (after - before) / window;
  run.shown = pictures / window;
  run.complete = true;
  return run;
}

camera::RtspCamera::Options Stream(int width, int height) {
  camera::RtspCamera::Options options;
  options.pattern = camera::RtspCamera::Pattern::kLive;
  options.width = width;
  options.height = height;
  options.rate = kRate;
  options.sharedMedia = true;
  return options;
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
  camera::RtspCamera main(Stream(1920, 1080));
  camera::RtspCamera sub(Stream(640, 360));
  camera::OnvifCamera::Options options;
  options.user = "admin";
  options.password = "bench";
  options.profiles = {{"main_0", "mainStream", 1920, 1080, "H264", main.Url()},
                      {"sub_1", "subStream", 640, 360, "H264", sub.Url()}};
  camera::OnvifCamera onvif(options);

  std::printf("one 72-pixel key at zoom 1, H.264 at %d pictures/s; %.0f s warm-up, %.0f s window\n", kRate,
              settings.warmUp, settings.seconds);
  const Run onMain = Measure(settings, main.Url());
  const Run automatic = Measure(settings, onvif.Address());
  const std::pair<const char*, const Run*> runs[] = {{"rtsp:// main stream", &onMain},
                                                     {"onvif:// automatic", &automatic}};
  std::printf("\n%-22s %8s %10s %11s  %s\n", "key on", "cores", "pictures/s", "first pic s", "stream");
  for (const auto& [name, run] : runs) {
    if (!run->complete) {
      std::printf("%-22s incomplete\n", name);
      continue;
    }
    std::printf("%-22s %8.3f %10.1f %11.2f  %s\n", name, run->cores, run->shown, run->firstPicture,
                run->stream.c_str());
  }
  if (onMain.complete && automatic.complete && onMain.cores > 0)
    std::printf("\nautomatic / main: %.2f of the CPU\n", automatic.cores / onMain.cores);
  std::printf("\n  cores      keycam's user + system CPU seconds per second over the window\n");
  return onMain.complete && automatic.complete ? 0 : 1;
}
