// What the automatic stream choice saves: CPU of the keycam process for one
// key on a camera with a 1920x1080 main and a 640x360 sub stream (H.264 over
// RTSP at 25 pictures/s, at bit rates a camera uses), on its onvif:// address (which picks the sub
// stream for a 72-pixel key), against the same key on the main stream's
// rtsp:// address. Also the time to the first picture of each, and the test
// camera's own CPU, which shares the machine. Both streams show the test
// camera's scene: fine detail that moves everywhere, which costs about as much
// to decode as a real camera's view; flat test bars would leave the decode
// almost free and overstate the fixed per-picture work.
//
// The two keys take turns, round after round, and the figure is the ratio of
// the sums: the machine's load drifts over a run, and a single pair of
// measurements minutes apart drifts with it.
//
// Usage: bench_onvif_stream [--seconds S] [--warm-up S] [--rounds N] [--executable PATH]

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
// What cameras commonly send on their main and sub streams.
constexpr int kMainKbits = 4000;
constexpr int kSubKbits = 768;
constexpr auto kStartGuard = std::chrono::seconds(90);

struct Settings {
  double seconds = 20;
  double warmUp = 5;
  int rounds = 3;
  std::string executable;
};

struct Run {
  bool complete = false;
  double cores = 0;
  double firstPicture = 0;  // seconds from the key's appearance
  double shown = 0;         // pictures a second at the host
  double cameraCores = 0;   // the streaming camera program's CPU
  double messageBytes = 0;  // mean size of the key's "setImage" messages
  std::string stream;       // the key's stream line
};

Run Measure(const Settings& settings, const std::string& url, camera::RtspCamera& streaming) {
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
  const int cameraPid = streaming.Pid();
  const double cameraBefore = bench::ProcessCpuSeconds(cameraPid);
  const double before = bench::ProcessCpuSeconds(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
  const double after = bench::ProcessCpuSeconds(pid);
  const double cameraAfter = bench::ProcessCpuSeconds(cameraPid);
  const double window = std::chrono::duration<double>(Clock::now() - start).count();
  int pictures = 0;
  double bytes = 0;
  for (const HostMessage& m : host.TakeMessages())
    if (m.Context() == "key" && keys::IsCameraImage(m)) {
      ++pictures;
      bytes += static_cast<double>(m.text.size());
    }
  if (before < 0 || after < 0 || cameraBefore < 0 || cameraAfter < 0) return run;
  run.cores = (after - before) / window;
  run.cameraCores = (cameraAfter - cameraBefore) / window;
  run.shown = pictures / window;
  run.messageBytes = pictures > 0 ? bytes / pictures : 0;
  run.complete = true;
  return run;
}

camera::RtspCamera::Options Stream(int width, int height, int bitrate) {
  camera::RtspCamera::Options options;
  options.pattern = camera::RtspCamera::Pattern::kScene;
  options.bitrate = bitrate;
  options.width = width;
  options.height = height;
  options.rate = kRate;
  options.sharedMedia = true;
  return options;
}

void PrintRun(const char* name, const Run& run) {
  if (!run.complete) {
    std::printf("  %-20s incomplete\n", name);
    return;
  }
  std::printf("  %-20s %8.3f %10.1f %11.2f %8.0f %8.3f  %s\n", name, run.cores, run.shown, run.firstPicture,
              run.messageBytes, run.cameraCores, run.stream.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const bool parsed = bench::ParseOptions(
      argc, argv,
      {{"--seconds", [&](const std::string& v) { settings.seconds = std::atof(v.c_str()); }},
       {"--warm-up", [&](const std::string& v) { settings.warmUp = std::atof(v.c_str()); }},
       {"--rounds", [&](const std::string& v) { settings.rounds = std::atoi(v.c_str()); }},
       {"--executable", [&](const std::string& v) { settings.executable = v; }}});
  if (!parsed || settings.seconds <= 0 || settings.warmUp < 0 || settings.rounds < 1) {
    std::fprintf(stderr, "usage: %s [--seconds S] [--warm-up S] [--rounds N] [--executable PATH]\n", argv[0]);
    return 2;
  }
  camera::RtspCamera main(Stream(1920, 1080, kMainKbits));
  camera::RtspCamera sub(Stream(640, 360, kSubKbits));
  camera::OnvifCamera::Options options;
  options.user = "admin";
  options.password = "bench";
  options.profiles = {{"main_0", "mainStream", 1920, 1080, "H264", main.Url()},
                      {"sub_1", "subStream", 640, 360, "H264", sub.Url()}};
  camera::OnvifCamera onvif(options);

  std::printf("one 72-pixel key at zoom 1, H.264 at %d pictures/s (%d and %d kbit/s); %.0f s warm-up, %.0f s window, "
              "%d rounds\n",
              kRate, kMainKbits, kSubKbits, settings.warmUp, settings.seconds, settings.rounds);
  double mainSum = 0;
  double automaticSum = 0;
  bool complete = true;
  for (int round = 1; round <= settings.rounds; ++round) {
    const Run onMain = Measure(settings, main.Url(), main);
    const Run automatic = Measure(settings, onvif.Address(), sub);
    std::printf("\nround %d\n  %-20s %8s %10s %11s %8s %8s  %s\n", round, "key on", "cores", "pictures/s",
                "first pic s", "bytes", "camera", "stream");
    PrintRun("rtsp:// main stream", onMain);
    PrintRun("onvif:// automatic", automatic);
    if (!onMain.complete || !automatic.complete || onMain.cores <= 0) {
      complete = false;
      continue;
    }
    std::printf("  automatic / main: %.2f\n", automatic.cores / onMain.cores);
    mainSum += onMain.cores;
    automaticSum += automatic.cores;
  }
  if (complete) std::printf("\nautomatic / main over all rounds: %.2f of the CPU\n", automaticSum / mainSum);
  std::printf("\n  cores      keycam's user + system CPU seconds per second over the window\n"
              "  bytes      the mean size of the key's \"setImage\" message\n"
              "  camera     the same for the test camera program that serves the key's stream\n");
  return complete ? 0 : 1;
}
