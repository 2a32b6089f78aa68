// Memory of the keycam process while keys stream: baseline, per-key cost and
// whether it stays flat over many pictures.
//
// The real executable runs under the simulated host and streams from real
// cameras on loopback: an unpaced HTTP MJPEG camera of 1280x720 pictures and a
// 1280x720 H.264 clip file, decoded unpaced (it ends, reconnects after the 5 s wait and
// plays again). VmRSS of the keycam process is sampled every 250 ms.
//
// Usage: bench_key_memory [--pictures N] [--keys 1,4] [--camera mjpeg|h264|both]
//                         [--clip-pictures N] [--executable PATH] [--env NAME=value]... [--trace FILE]
//   --executable runs PATH in place of the built keycam; a wrapper script that
//   ends with `exec valgrind --tool=massif ... keycam "$@"` keeps the process
//   id, so the samples stay meaningful enough to line up with the profile.
//   --env adds a variable to keycam's environment (MALLOC_ARENA_MAX=1, say).
//   --trace writes every sample as CSV.

#include "bench_support.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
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
// Pictures each key shows before the process counts as warmed up: decoder,
// allocator arenas and socket buffers have reached their working size by then.
constexpr int kWarmUpPictures = 500;
constexpr auto kSampleEvery = std::chrono::milliseconds(250);
// The whole program gives up after this, whatever is left. About 5 minutes on an
// idle 2-core machine; the rest is room for a busy one.
constexpr auto kRunLimit = std::chrono::minutes(15);
// Distinct moving pictures the MJPEG camera cycles through, so the decoder
// and encoder see changing content without the camera encoding on the fly.
constexpr int kMjpegPictureCycle = 30;

struct Settings {
  int pictures = 10000;
  std::vector<int> keyCounts{1, 4};
  bool mjpeg = true;
  bool h264 = true;
  int clipPictures = 2000;
  std::string executable;
  std::vector<std::string> env;  // "NAME=value" for the keycam process
  std::string tracePath;
};

struct Sample {
  double seconds = 0;
  long rssKb = 0;
  // The two parts of rssKb: heap, stacks and other private memory, and pages
  // of mapped files (mostly the shared libraries' code).
  long anonKb = 0;
  long fileKb = 0;
  int fewestPictures = 0;  // of the key that has shown the fewest so far
};

struct Result {
  std::string camera;
  int keys = 0;
  bool complete = false;
  long baselineKb = 0;
  long warmKb = 0;  // first sample once every key showed kWarmUpPictures
  long endKb = 0;  // first sample once every key showed the target
  long steadyKb = 0;  // median of the samples after warm-up
  long steadyAnonKb = 0;
  long steadyFileKb = 0;
  long baselineAnonKb = 0;
  long baselineFileKb = 0;
  long peakKb = 0;  // the whole life of the process
  // Least-squares growth of RSS over pictures after warm-up, and over the
  // second half alone: a leak keeps its slope, settling allocators lose it.
  double slopeKbPerThousand = 0;
  double lateSlopeKbPerThousand = 0;
  double seconds = 0;
  double cpuSeconds = 0;  // of the keycam process, for the cost of the run
  std::vector<Sample> samples;
};

Sample Sampled(int pid) {
  Sample sample;
  sample.rssKb = ProcessStatusField(pid, "VmRSS");
  sample.anonKb = ProcessStatusField(pid, "RssAnon");
  sample.fileKb = ProcessStatusField(pid, "RssFile");
  return sample;
}

long Median(const std::vector<Sample>& samples, long Sample::*field) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(static_cast<double>(s.*field));
  return static_cast<long>(bench::Median(values));
}

double Mb(double kb) { return kb / 1024.0; }

// Least-squares slope of RSS over the slowest key's picture count.
double SlopeKbPerThousand(const std::vector<Sample>& samples) {
  std::vector<std::pair<double, double>> points;
  for (const Sample& s : samples) points.emplace_back(s.fewestPictures / 1000.0, static_cast<double>(s.rssKb));
  return bench::Slope(points);
}

// Camera pictures per key, counted over the simulator's record without
// copying it: the scan resumes where the previous call stopped.
class PictureCounter {
public:
  explicit PictureCounter(const std::vector<std::string>& contexts) {
    for (const std::string& c : contexts) counts[c] = 0;
  }

  void Scan(const std::vector<HostMessage>& messages) {
    for (; scanned < messages.size(); ++scanned) {
      const HostMessage& m = messages[scanned];
      if (!keys::IsImage(m)) continue;
      const auto found = counts.find(m.Context());
      if (found != counts.end() && keys::IsCameraImage(m)) ++found->second;
    }
  }

  int Fewest() const {
    int fewest = -1;
    for (const auto& entry : counts) fewest = fewest < 0 ? entry.second : std::min(fewest, entry.second);
    return std::max(fewest, 0);
  }

private:
  std::map<std::string, int> counts;
  std::size_t scanned = 0;
};

// Registered, no key: what the process holds before any camera. The median of
// a few samples, taken after the start-up has settled.
void MeasureBaseline(int pid, Result& result) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::vector<Sample> samples;
  for (int i = 0; i < 5; ++i) {
    samples.push_back(Sampled(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  result.baselineKb = Median(samples, &Sample::rssKb);
  result.baselineAnonKb = Median(samples, &Sample::anonKb);
  result.baselineFileKb = Median(samples, &Sample::fileKb);
}

Result Measure(const Settings& settings, const std::string& camera, const std::string& url, int keyCount,
               Clock::time_point runDeadline) {
  Result result;
  result.camera = camera;
  result.keys = keyCount;

  HostSimulator::Options options;
  options.executable = settings.executable;
  options.env = settings.env;
  // keycam plays a local clip at its own speed; the memory figures need the
  // pictures as fast as they decode.
  options.env.push_back("KEYCAM_UNPACED_FILES=1");
  HostSimulator host(options);
  if (!host.WaitForRegistration()) {
    std::fprintf(stderr, "the plugin did not register\n");
    return result;
  }
  const int pid = host.Plugin().Pid();
  MeasureBaseline(pid, result);

  std::vector<std::string> contexts;
  for (int i = 0; i < keyCount; ++i) contexts.push_back("memory-key-" + std::to_string(i + 1));
  PictureCounter counter(contexts);
  const Clock::time_point start = Clock::now();
  for (const std::string& context : contexts) host.WillAppear(context, {{"ipcam_url", url}, {"zoom", "2"}});

  for (;;) {
    const bool done = host.WaitFor(
        [&](const std::vector<HostMessage>& messages) {
          counter.Scan(messages);
          return counter.Fewest() >= settings.pictures;
        },
        kSampleEvery);
    Sample sample = Sampled(pid);
    sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sample.fewestPictures = counter.Fewest();
    if (sample.rssKb < 0) {
      std::fprintf(stderr, "the plugin process is gone after %.1f s\n", sample.seconds);
      return result;
    }
    result.samples.push_back(sample);
    if (result.warmKb == 0 && sample.fewestPictures >= kWarmUpPictures) result.warmKb = sample.rssKb;
    if (done) break;
    if (Clock::now() >= runDeadline) {
      std::fprintf(stderr, "%s, %d keys: out of time with %d pictures on the slowest key\n", camera.c_str(),
                   keyCount, sample.fewestPictures);
      return result;
    }
  }

  result.complete = true;
  result.seconds = result.samples.back().seconds;
  result.endKb = result.samples.back().rssKb;
  // The kernel refreshes VmHWM only on some paths that shrink the RSS (not
  // when the allocator returns pages with madvise), so a sample can exceed it.
  result.peakKb = ProcessStatusField(pid, "VmHWM");
  for (const Sample& s : result.samples) result.peakKb = std::max(result.peakKb, s.rssKb);
  result.cpuSeconds = bench::ProcessCpuSeconds(pid);
  std::vector<Sample> warm, late;
  for (const Sample& s : result.samples) {
    if (s.fewestPictures >= kWarmUpPictures) warm.push_back(s);
    if (s.fewestPictures >= settings.pictures / 2) late.push_back(s);
  }
  result.steadyKb = Median(warm, &Sample::rssKb);
  result.steadyAnonKb = Median(warm, &Sample::anonKb);
  result.steadyFileKb = Median(warm, &Sample::fileKb);
  result.slopeKbPerThousand = SlopeKbPerThousand(warm);
  result.lateSlopeKbPerThousand = SlopeKbPerThousand(late);
  return result;
}

double PerKeyMb(long kb, long baselineKb, int keys) { return Mb(static_cast<double>(kb - baselineKb)) / keys; }

void PrintTable(const std::vector<Result>& results, int pictures) {
  std::printf("\nMemory of the keycam process, %dx%d cameras, zoom 2, %d camera pictures per key\n", kWidth, kHeight,
              pictures);
  std::printf("%-10s %4s %8s %8s %8s %8s %9s %8s %8s %8s %8s %8s\n", "camera", "keys", "base MB", "RSS MB",
              "peak MB", "per key", "peak/key", "@500 MB", "@end MB", "flat MB", "KB/1000", "2nd half");
  for (const Result& r : results) {
    if (!r.complete) {
      std::printf("%-10s %4d   incomplete\n", r.camera.c_str(), r.keys);
      continue;
    }
    std::printf("%-10s %4d %8.1f %8.1f %8.1f %8.1f %9.1f %8.1f %8.1f %+8.2f %+8.1f %+8.1f\n", r.camera.c_str(),
                r.keys, Mb(r.baselineKb), Mb(r.steadyKb), Mb(r.peakKb), PerKeyMb(r.steadyKb, r.baselineKb, r.keys),
                PerKeyMb(r.peakKb, r.baselineKb, r.keys), Mb(r.warmKb), Mb(r.endKb),
                Mb(static_cast<double>(r.endKb - r.warmKb)), r.slopeKbPerThousand, r.lateSlopeKbPerThousand);
  }
  std::printf("\n  base      VmRSS registered, no key\n");
  std::printf("  RSS       median VmRSS once every key has shown %d pictures\n", kWarmUpPictures);
  std::printf("  peak      VmHWM at the end or the highest sample, whichever is higher\n");
  std::printf("  per key   (RSS - base) / keys;  peak/key  (peak - base) / keys;  target: under 40 MB\n");
  std::printf("  flat      VmRSS at the end - VmRSS at %d pictures\n", kWarmUpPictures);
  std::printf("  KB/1000   least-squares growth of VmRSS per 1000 pictures after warm-up, and over the second\n");
  std::printf("            half alone: a leak keeps its slope, allocators that settle lose it\n");

  std::printf("\n%-10s %4s %12s %12s %11s %12s %8s\n", "camera", "keys", "anon/key MB", "file/key MB",
              "time s", "pictures/s", "CPU ms");
  for (const Result& r : results) {
    if (!r.complete) continue;
    const double shown = static_cast<double>(pictures) * r.keys;
    std::printf("%-10s %4d %12.1f %12.1f %11.1f %12.0f %8.2f\n", r.camera.c_str(), r.keys,
                PerKeyMb(r.steadyAnonKb, r.baselineAnonKb, r.keys), PerKeyMb(r.steadyFileKb, r.baselineFileKb, r.keys),
                r.seconds, shown / r.seconds, 1000 * r.cpuSeconds / shown);
  }
  std::printf("\n  anon/file  the per-key figure split into private memory (RssAnon) and mapped files (RssFile)\n");
  std::printf("  pictures/s camera pictures over all keys;  CPU ms  keycam's CPU time per picture, start-up included\n");
}

void WriteTrace(const std::string& path, const std::vector<Result>& results) {
  std::ofstream out(path);
  out << "camera,keys,seconds,rss_kb,anon_kb,file_kb,fewest_pictures\n";
  for (const Result& r : results) {
    for (const Sample& s : r.samples) {
      out << r.camera << ',' << r.keys << ',' << s.seconds << ',' << s.rssKb << ',' << s.anonKb << ',' << s.fileKb
          << ',' << s.fewestPictures << '\n';
    }
  }
}

bool ParseArguments(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (option == "--pictures") {
      settings.pictures = std::atoi(value.c_str());
    } else if (option == "--clip-pictures") {
      settings.clipPictures = std::atoi(value.c_str());
    } else if (option == "--keys") {
      settings.keyCounts.clear();
      std::stringstream list(value);
      std::string item;
      while (std::getline(list, item, ',')) settings.keyCounts.push_back(std::atoi(item.c_str()));
    } else if (option == "--camera") {
      settings.mjpeg = value == "mjpeg" || value == "both";
      settings.h264 = value == "h264" || value == "both";
    } else if (option == "--executable") {
      settings.executable = value;
    } else if (option == "--env") {
      settings.env.push_back(value);
    } else if (option == "--trace") {
      settings.tracePath = value;
    } else {
      return false;
    }
  }
  const bool keysValid = !settings.keyCounts.empty() &&
                         std::all_of(settings.keyCounts.begin(), settings.keyCounts.end(), [](int k) { return k > 0; });
  return settings.pictures > kWarmUpPictures && settings.clipPictures > 0 && keysValid &&
         (settings.mjpeg || settings.h264);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: %s [--pictures N (> %d)] [--keys 1,4] [--camera mjpeg|h264|both] [--clip-pictures N]\n"
                 "          [--executable PATH] [--env NAME=value]... [--trace FILE]\n",
                 argv[0], kWarmUpPictures);
    return 2;
  }
  const Clock::time_point deadline = Clock::now() + kRunLimit;
  std::vector<Result> results;
  auto run = [&](const std::string& camera, const std::string& url) {
    for (int keys : settings.keyCounts) {
      results.push_back(Measure(settings, camera, url, keys, deadline));
      const Result& r = results.back();
      std::printf("%s, %d keys: %s in %.1f s, %zu samples\n", camera.c_str(), keys,
                  r.complete ? "done" : "INCOMPLETE", r.seconds, r.samples.size());
      std::fflush(stdout);
    }
  };

  if (settings.mjpeg) {
    std::vector<std::string> pictures;
    for (int i = 0; i < kMjpegPictureCycle; ++i) pictures.push_back(camera::MakeMovingJpeg(i, kWidth, kHeight));
    camera::MjpegCameraServer::Options options;
    options.picturesPerSecond = 0;
    camera::MjpegCameraServer server([pictures](std::uint64_t index) { return pictures[index % pictures.size()]; },
                                     options);
    run("mjpeg", server.Url());
  }

  std::unique_ptr<bench::ScratchDir> scratch;
  if (settings.h264) {
    scratch.reset(new bench::ScratchDir);
    const std::string clip = bench::MakeH264Clip(scratch->path(), kWidth, kHeight, settings.clipPictures);
    if (clip.empty()) {
      std::fprintf(stderr, "could not generate the H.264 clip with the ffmpeg command line\n");
      return 1;
    }
    run("h264-file", clip);
  }

  PrintTable(results, settings.pictures);
  if (!settings.tracePath.empty()) WriteTrace(settings.tracePath, results);
  const bool allComplete =
      std::all_of(results.begin(), results.end(), [](const Result& r) { return r.complete; });
  return allComplete ? 0 : 1;
}
