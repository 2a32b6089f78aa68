#include "video/file_pacer.h"

#include "video/ffmpeg_holders.h"

#include <cstdlib>
#include <cstring>

namespace {

// A timestamp further ahead than this is a jump in the file, not a pace to keep;
// falling further behind than kBehind (a slow machine) is not caught up in a burst.
constexpr std::chrono::seconds kLongestWait{5};
constexpr std::chrono::seconds kBehind{1};

bool IsLocalFile(const AVFormatContext* input, const std::string& url) {
  // Devices and generated inputs read no file, whatever their name looks like.
  if (input->iformat == nullptr || (input->iformat->flags & AVFMT_NOFILE) != 0) return false;
  return NamesLocalFile(url);
}

}  // namespace

bool NamesLocalFile(const std::string& url) {
  const char* protocol = avio_find_protocol_name(url.c_str());
  return protocol != nullptr && std::strcmp(protocol, "file") == 0;
}

FilePacer::FilePacer(const AVFormatContext* input, const std::string& url, AVRational timeBase)
    : paced(!SwitchedOff() && IsLocalFile(input, url)), secondsPerTick(av_q2d(timeBase)) {}

bool FilePacer::SwitchedOff() {
  static const bool off = std::getenv("KEYCAM_UNPACED_FILES") != nullptr;
  return off;
}

bool FilePacer::WaitFor(const AVFrame* picture, const Sleep& sleep) {
  if (!paced || picture->best_effort_timestamp == AV_NOPTS_VALUE) return false;
  const auto offset = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(picture->best_effort_timestamp) * secondsPerTick));
  const Clock::time_point now = Clock::now();
  Clock::time_point due = origin + offset;
  // The first picture, a jump back (the clip starts over) or far ahead, or a
  // machine too slow to keep up: this picture is due now and the rest follow it.
  if (!anchored || due > now + kLongestWait || due < now - kBehind) {
    origin = now - offset;
    anchored = true;
    due = now;
  }
  if (due <= now) return false;
  return sleep(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
}
