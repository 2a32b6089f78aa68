#pragma once

#include <chrono>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVFrame;
struct AVRational;

// Whether FFmpeg reads url from a local file: a path, or a file: URL.
bool NamesLocalFile(const std::string& url);

// Shows the pictures of a local file at the pace of their timestamps, so a
// clip plays in real time instead of as fast as it decodes. Network inputs are
// never delayed: a camera delivers at its own pace, and holding back a burst
// that arrives at connect would only turn it into lag.
class FilePacer {
public:
  using Clock = std::chrono::steady_clock;

  // Paces only an input read from a local file, and not when pacing is switched off.
  FilePacer(const AVFormatContext* input, const std::string& url, AVRational timeBase);

  // Sleeps up to the given time; true when the sleep was cut short.
  using Sleep = std::function<bool(std::chrono::milliseconds)>;

  // Waits until the picture is due. True if the wait was cut short.
  bool WaitFor(const AVFrame* picture, const Sleep& sleep);
  bool Paced() const { return paced; }

  // Benchmarks that need decoding at full speed set KEYCAM_UNPACED_FILES in
  // the plugin's environment. The host starts the plugin with a fixed command
  // line and its own environment, so a user never meets this switch.
  static bool SwitchedOff();

private:
  bool paced;
  double secondsPerTick;
  bool anchored = false;
  // Wall-clock time of timestamp zero.
  Clock::time_point origin;
};
