// A host that stops reading while keys stream: the keycam process's memory
// over the stall, and what the host gets first when it reads again.
//
// The real executable streams from a paced HTTP MJPEG camera on loopback (the
// moving test picture). The host simulator, with a small receive buffer,
// pauses reading for the stall; at its end the camera switches to the
// quadrant picture and the host reads again. Messages that arrive before every
// key shows the quadrant picture are the stale backlog.
//
// Usage: bench_host_stall [--keys N] [--stall-seconds S] [--fps F] [--executable PATH]

#include "bench_support.h"
#include "camera/mjpeg_camera_server.h"
#include "fixtures/host/host_simulator.h"
#include "camera/test_pictures.h"
#include "host_stall.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPictureSide = 480;
// The camera serves moving[index % 30], so index 31 shows the same picture as index 1.
constexpr int kPictureCycle = 30;

struct Settings {
  int keys = 4;
  int stallSeconds = 70;
  double fps = 25;
  std::string executable;
};

bool ParseArguments(int argc, char** argv, Settings& settings) {
  const bool parsed = bench::ParseOptions(
      argc, argv,
      {{"--keys", [&](const std::string& v) { settings.keys = std::atoi(v.c_str()); }},
       {"--stall-seconds", [&](const std::string& v) { settings.stallSeconds = std::atoi(v.c_str()); }},
       {"--fps", [&](const std::string& v) { settings.fps = std::atof(v.c_str()); }},
       {"--executable", [&](const std::string& v) { settings.executable = v; }}});
  // atoi and atof give 0 for text that is not a number, so such values fail these checks.
  return parsed && settings.keys > 0 && settings.stallSeconds > 0 && settings.fps > 0;
}

// Kilobytes as read from the status fields to megabytes, e.g. 2048 gives 2.0.
double Mb(long kb) { return static_cast<double>(kb) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::fprintf(stderr, "usage: %s [--keys N] [--stall-seconds S] [--fps F] [--executable PATH]\n", argv[0]);
    return 2;
  }

  std::vector<std::string> moving;
  // The pictures are made before the camera starts, so serving one is only a lookup by index.
  for (int i = 0; i < kPictureCycle; ++i) moving.push_back(camera::MakeMovingJpeg(i, kPictureSide, kPictureSide));
  const std::string quadrants = camera::MakeQuadrantJpeg(kPictureSide, kPictureSide);
  camera::MjpegCameraServer::Options cameraOptions;
  cameraOptions.picturesPerSecond = settings.fps;
  // The lambda holds its own copy of the pictures.
  camera::MjpegCameraServer camera([moving](std::uint64_t index) { return moving[index % moving.size()]; },
                                   cameraOptions);

  HostSimulator host(stall::BusyHost(settings.executable));
  if (!host.WaitForRegistration()) {
    std::fprintf(stderr, "the plugin did not register\n");
    return 1;
  }
  const int pid = host.Plugin().Pid();

  std::vector<std::string> contexts;
  for (int i = 0; i < settings.keys; ++i) contexts.push_back("stall-key-" + std::to_string(i + 1));
  for (const std::string& context : contexts) host.WillAppear(context, {{"ipcam_url", camera.Url()}});
  // Quits if the keys do not reach the picture count within two minutes, before any stall is
  // measured.
  if (!stall::WaitUntilStreaming(host, contexts, 4 * stall::kStreamingPictures, std::chrono::minutes(2))) {
    std::fprintf(stderr, "the keys did not start streaming\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));

  // The baseline is taken with the host still reading, after the extra three seconds of streaming.
  const long before = ProcessStatusField(pid, "VmRSS");
  std::printf("%d keys at %.0f pictures/s, host stops reading for %d s\n", settings.keys, settings.fps,
              settings.stallSeconds);
  std::printf("%8s %10s %10s\n", "second", "VmRSS MB", "growth MB");
  std::printf("%8d %10.1f %10.1f\n", 0, Mb(before), 0.0);
  host.PauseReading();
  const Clock::time_point stallStart = Clock::now();
  long peak = before;
  for (int second = 1; second <= settings.stallSeconds; ++second) {
    // Sleeping until a fixed offset from stallStart keeps sampling time from adding up: sample N
    // falls N seconds after the stall began, however long earlier samples took.
    std::this_thread::sleep_until(stallStart + std::chrono::seconds(second));
    const long rss = ProcessStatusField(pid, "VmRSS");
    // A negative VmRSS means the process status could not be read, so the exit status and the
    // plugin's error output are reported.
    if (rss < 0) {
      const auto status = host.Plugin().WaitForExit(std::chrono::seconds(1));
      std::fprintf(stderr, "the plugin ended %d s into the stall, status %d:\n%s\n", second, status ? *status : -1,
                   host.Plugin().Stderr().c_str());
      return 1;
    }
    peak = std::max(peak, rss);
    // Every second updates the peak, but only every tenth second and the last are printed; a 25 s
    // stall prints rows 10, 20 and 25.
    if (second % 10 == 0 || second == settings.stallSeconds) {
      std::printf("%8d %10.1f %10.1f\n", second, Mb(rss), Mb(rss - before));
      std::fflush(stdout);
    }
  }
  const long atEnd = ProcessStatusField(pid, "VmRSS");

  // The picture source changes before reading resumes, so every quadrant picture the host gets was
  // made after the stall, and everything before it is backlog.
  camera.SetPictureSource([quadrants](std::uint64_t) { return quadrants; });
  // Messages from this index on arrived after reading resumed.
  const std::size_t atResume = host.Messages().size();
  const Clock::time_point resumedAt = Clock::now();
  host.ResumeReading();
  const stall::Recovery recovery =
      stall::WaitForFreshPictures(host, contexts, atResume, resumedAt, std::chrono::minutes(3));
  const long afterRecovery = ProcessStatusField(pid, "VmRSS");

  // The per-minute figure scales the stall's growth, e.g. 14 MB over 70 s gives 14 × 60 / 70 = 12
  // MB/min.
  std::printf("\nmemory: %.1f MB before, %.1f MB at the end of the stall (%+.1f MB, %+.2f MB/min), peak %.1f MB,"
              " %.1f MB once fresh\n",
              Mb(before), Mb(atEnd), Mb(atEnd - before), Mb(atEnd - before) * 60.0 / settings.stallSeconds, Mb(peak),
              Mb(afterRecovery));
  // A key that never showed a fresh picture ends the run before the backlog is tallied.
  if (!recovery.AllFresh(contexts.size())) {
    std::printf("only %zu of %zu keys showed a fresh picture within 3 minutes of reading again\n",
                recovery.secondsToFresh.size(), contexts.size());
    return 1;
  }
  const std::vector<HostMessage> messages = host.Messages();
  std::map<std::string, int> kinds;
  // Tallies the events of the stale messages, the first staleMessages after atResume, stopping at
  // the end of the record.
  for (std::size_t i = atResume; i < atResume + recovery.staleMessages && i < messages.size(); ++i) {
    ++kinds[messages[i].Event()];
  }
  std::printf("stale backlog: %zu messages arrived before every key showed a fresh picture:", recovery.staleMessages);
  for (const auto& kind : kinds) std::printf(" %d %s", kind.second, kind.first.c_str());
  std::printf("\n");
  // The slowest key's time is the time until every key was fresh.
  std::printf("fresh picture on every key %.2f s after the host read again (slowest key)\n", recovery.Slowest());
  return 0;
}
