// A long run of the real executable under everything a user's week brings:
// 8 keys streaming while their cameras drop, stall and vanish, keys appear,
// disappear and restart in storms, and the host stops reading twice. Reports
// the process's resident memory and threads over time and each key's pictures
// per second; the targets are flat memory after warm-up, no sanitizer report,
// and every key streaming at the end.
//
// Usage: bench_soak [--minutes M] [--keys N] [--stall-seconds S] [--executable PATH] [--trace FILE]

#include "bench_support.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/host/host_simulator.h"
#include "host_stall.h"
#include "key_messages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 360;
constexpr int kSampleSeconds = 5;
// The shortest run: a minute before the first stall, and the calm end.
constexpr int kLeadSeconds = 60;
// The last stretch is left calm, so that every key can be seen streaming.
constexpr int kCalmEndSeconds = 60;
// Pictures per second below which a key does not count as streaming.
constexpr double kStreamingRate = 5;

struct Settings {
  double minutes = 10;
  int keys = 8;
  int stallSeconds = 30;
  std::string executable;
  std::string tracePath;
};

struct Sample {
  int second = 0;
  long rssKb = 0;
  long threads = 0;
  std::vector<double> rates;  // pictures per second per key over the sample
  bool stalled = false;
};

bool ParseArguments(int argc, char** argv, Settings& settings) {
  const bool parsed = bench::ParseOptions(
      argc, argv,
      {{"--minutes", [&](const std::string& v) { settings.minutes = std::atof(v.c_str()); }},
       {"--keys", [&](const std::string& v) { settings.keys = std::atoi(v.c_str()); }},
       {"--stall-seconds", [&](const std::string& v) { settings.stallSeconds = std::atoi(v.c_str()); }},
       {"--executable", [&](const std::string& v) { settings.executable = v; }},
       {"--trace", [&](const std::string& v) { settings.tracePath = v; }}});
  return parsed && settings.minutes * 60 >= kLeadSeconds + kCalmEndSeconds + 2 * settings.stallSeconds &&
         settings.keys > 1 && settings.stallSeconds > 0;
}

// What happens to the cameras and keys in one second of the run. Everything
// is keyed to the second, so a run is the same every time.
class Chaos {
public:
  Chaos(HostSimulator& host, std::vector<std::unique_ptr<camera::MjpegCameraServer>>& cameras,
        const std::vector<std::string>& contexts, int lastChaosSecond)
      : host(host), cameras(cameras), contexts(contexts), lastChaosSecond(lastChaosSecond) {}

  void At(int second) {
    camera::MjpegCameraServer& first = *cameras[0];
    camera::MjpegCameraServer& second_ = *cameras[1];
    const bool calm = second > lastChaosSecond;
    // The first camera drops its clients, later stalls for 10 s.
    if (!calm && second % 60 == 20) first.Drop();
    if (!calm && second % 60 == 40) first.SetStalled(true);
    if (second % 60 == 50 || second == lastChaosSecond + 1) first.SetStalled(false);
    // The second camera goes away for 15 s. Its port may take a while to be
    // free again, so it is asked to come back every second until it is.
    if (!calm && second % 90 == 30) second_.Stop();
    const bool secondAway = !calm && second % 90 >= 30 && second % 90 < 45;
    if (!secondAway && !second_.Listening() && !second_.Start()) ++restartRefusals;
    // Storms: the second half of the keys disappear and come back five times
    // in a row; the first two keys are restarted ten times in a row.
    if (!calm && second % 45 == 10) {
      for (int round = 0; round < 5; ++round) {
        for (std::size_t k = contexts.size() / 2; k < contexts.size(); ++k) {
          host.WillDisappear(contexts[k]);
          host.WillAppear(contexts[k], SettingsFor(k));
        }
      }
    }
    if (!calm && second % 45 == 30) {
      for (int round = 0; round < 10; ++round) {
        for (std::size_t k = 0; k < 2; ++k) host.SendToPlugin(contexts[k], {{"trigger", true}});
      }
    }
  }

  // Seconds in which the second camera could not listen again when it should have.
  int restartRefusals = 0;

  nlohmann::json SettingsFor(std::size_t key) const {
    return {{"ipcam_url", cameras[key % cameras.size()]->Url()}, {"zoom", std::to_string(1 + key % 3)},
            {"x", std::to_string(int(key) * 20 - 80)}, {"y", "0"}};
  }

private:
  HostSimulator& host;
  std::vector<std::unique_ptr<camera::MjpegCameraServer>>& cameras;
  const std::vector<std::string>& contexts;
  int lastChaosSecond;
};

double Mb(double kb) { return kb / 1024.0; }

// Least-squares slope of resident memory in MB per minute over samples.
double SlopeMbPerMinute(const std::vector<Sample>& samples) {
  std::vector<std::pair<double, double>> points;
  for (const Sample& s : samples) points.emplace_back(s.second / 60.0, Mb(static_cast<double>(s.rssKb)));
  return bench::Slope(points);
}

constexpr const char* kSanitizerReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                             "WARNING: ThreadSanitizer", "runtime error:"};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: %s [--minutes M] [--keys N (> 1)] [--stall-seconds S] [--executable PATH] [--trace FILE]\n"
                 "  the run must hold a minute, both stalls and a calm last minute\n",
                 argv[0]);
    return 2;
  }
  const int duration = static_cast<int>(settings.minutes * 60);
  const int stalls[] = {duration * 3 / 10, duration * 6 / 10};
  // By the first stall every other kind of trouble has come at least once, and
  // the allocator has met every thread it will see: memory counts from there.
  const int warmUp = stalls[0];

  std::vector<std::string> moving;
  for (int i = 0; i < 30; ++i) moving.push_back(camera::MakeMovingJpeg(i, kPictureWidth, kPictureHeight));
  std::vector<std::unique_ptr<camera::MjpegCameraServer>> cameras;
  for (int c = 0; c < 2; ++c) {
    cameras.push_back(std::make_unique<camera::MjpegCameraServer>(
        [moving](std::uint64_t index) { return moving[index % moving.size()]; }, camera::MjpegCameraServer::Options{}));
  }

  HostSimulator host(stall::BusyHost(settings.executable));
  if (!host.WaitForRegistration()) {
    std::fprintf(stderr, "the plugin did not register\n");
    return 1;
  }
  const int pid = host.Plugin().Pid();

  std::vector<std::string> contexts;
  for (int k = 0; k < settings.keys; ++k) contexts.push_back("soak-key-" + std::to_string(k + 1));
  Chaos chaos(host, cameras, contexts, duration - kCalmEndSeconds);
  for (std::size_t k = 0; k < contexts.size(); ++k) host.WillAppear(contexts[k], chaos.SettingsFor(k));

  std::printf("%d keys for %d s; host stalls %d s at %d s and %d s; a row every 30 s\n", settings.keys, duration,
              settings.stallSeconds, stalls[0], stalls[1]);
  std::printf("%6s %8s %7s  %s\n", "second", "RSS MB", "threads", "pictures/s per key");
  std::fflush(stdout);

  std::vector<Sample> samples;
  std::map<std::string, int> shown;
  std::map<std::string, std::string> lastStatus;  // per key, for keys that end up not streaming
  const Clock::time_point start = Clock::now();
  bool stalled = false;
  for (int second = 1; second <= duration; ++second) {
    std::this_thread::sleep_until(start + std::chrono::seconds(second));
    chaos.At(second);
    for (const int stallStart : stalls) {
      if (second == stallStart) host.PauseReading(), stalled = true;
      if (second == stallStart + settings.stallSeconds) host.ResumeReading(), stalled = false;
    }
    for (const HostMessage& m : host.TakeMessages()) {
      if (keys::IsCameraImage(m)) ++shown[m.Context()];
      const std::vector<std::string> lines = keys::StatusLines({m});
      if (!lines.empty()) lastStatus[m.Context()] = lines.front();
    }
    if (second % kSampleSeconds != 0) continue;

    Sample sample;
    sample.second = second;
    sample.rssKb = ProcessStatusField(pid, "VmRSS");
    sample.threads = ProcessStatusField(pid, "Threads");
    sample.stalled = stalled;
    for (const std::string& context : contexts) sample.rates.push_back(shown[context] / double(kSampleSeconds));
    shown.clear();
    if (sample.rssKb < 0) {
      std::printf("the plugin ended at %d s\n%s\n", second, host.Plugin().Stderr().c_str());
      return 1;
    }
    samples.push_back(sample);
    if (second % 30 == 0) {
      std::printf("%6d %8.1f %7ld %s", second, Mb(sample.rssKb), sample.threads, stalled ? "stalled " : "");
      for (double rate : sample.rates) std::printf(" %5.1f", rate);
      std::printf("\n");
      std::fflush(stdout);
    }
  }

  // Resident memory after warm-up, and every key's rate over the calm end.
  std::vector<Sample> warm;
  long peak = 0;
  for (const Sample& s : samples) {
    if (s.second >= warmUp) warm.push_back(s);
    peak = std::max(peak, s.rssKb);
  }
  std::vector<double> endRates(contexts.size(), 0);
  int endSamples = 0;
  for (const Sample& s : samples) {
    if (s.second <= duration - 30) continue;
    ++endSamples;
    for (std::size_t k = 0; k < contexts.size(); ++k) endRates[k] += s.rates[k];
  }
  int streaming = 0;
  std::printf("\npictures/s per key over the last 30 s:");
  for (double& rate : endRates) {
    rate /= std::max(endSamples, 1);
    std::printf(" %.1f", rate);
    if (rate >= kStreamingRate) ++streaming;
  }
  std::printf("\n");
  for (std::size_t k = 0; k < contexts.size(); ++k) {
    if (endRates[k] < kStreamingRate) {
      std::printf("%s is not streaming; its last status line: %s\n", contexts[k].c_str(),
                  lastStatus[contexts[k]].c_str());
    }
  }
  std::printf("memory: %.1f MB at warm-up (%d s), %.1f MB at the end, peak %.1f MB, slope after warm-up %+.3f MB/min\n",
              Mb(warm.front().rssKb), warmUp, Mb(samples.back().rssKb), Mb(peak), SlopeMbPerMinute(warm));
  std::printf("threads at the end: %ld\n", samples.back().threads);
  if (chaos.restartRefusals > 0) {
    std::printf("the second camera could not listen again for %d s in all\n", chaos.restartRefusals);
  }
  std::printf("keys streaming at the end: %d of %zu\n", streaming, contexts.size());

  host.CloseConnection();
  const auto status = host.Plugin().WaitForExit(std::chrono::seconds(60));
  int reports = 0;
  const std::string errors = host.Plugin().Stderr();
  for (const char* report : kSanitizerReports) {
    for (std::size_t at = errors.find(report); at != std::string::npos; at = errors.find(report, at + 1)) ++reports;
  }
  std::printf("plugin exit status: %d; sanitizer reports: %d\n", status ? *status : -1, reports);
  if (reports > 0) std::fprintf(stderr, "%s\n", errors.c_str());

  if (!settings.tracePath.empty()) {
    std::ofstream trace(settings.tracePath);
    trace << "second,rss_kb,threads,stalled";
    for (const std::string& context : contexts) trace << ',' << context;
    trace << '\n';
    for (const Sample& s : samples) {
      trace << s.second << ',' << s.rssKb << ',' << s.threads << ',' << s.stalled;
      for (double rate : s.rates) trace << ',' << rate;
      trace << '\n';
    }
  }
  return reports == 0 && streaming == static_cast<int>(contexts.size()) && status == 0 ? 0 : 1;
}
