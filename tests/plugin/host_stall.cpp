/*
 * Helpers for tests that set the host's receive buffer and then watch its message log.
 * WaitForFreshPictures times, for each key, the first camera image showing the quadrant picture
 * after a resume point; WaitUntilStreaming waits until each key has sent a number of camera
 * images. Both hand a predicate to host.WaitFor, which checks it against the growing message list.
 */
#include "host_stall.h"

#include "fixtures/camera/picture_checks.h"
#include "key_messages.h"

#include <algorithm>

namespace stall {

HostSimulator::Options BusyHost(const std::string& executable) {
  HostSimulator::Options options;
  options.executable = executable;
  options.receiveBufferBytes = kHostReceiveBufferBytes;
  return options;
}

double Recovery::Slowest() const {
  double slowest = 0;
  // Returns 0 when no key has a fresh picture yet.
  for (const auto& entry : secondsToFresh) slowest = std::max(slowest, entry.second);
  return slowest;
}

Recovery WaitForFreshPictures(HostSimulator& host, const std::vector<std::string>& contexts, std::size_t fromMessage,
                              std::chrono::steady_clock::time_point resumedAt, std::chrono::milliseconds timeout) {
  Recovery recovery;
  // Lives across predicate calls, so each call starts past messages already checked.
  std::size_t scanned = fromMessage;
  // Each picture is decoded once: the scan resumes where the last call stopped.
  host.WaitFor(
      [&](const std::vector<HostMessage>& messages) {
        for (; scanned < messages.size() && !recovery.AllFresh(contexts.size()); ++scanned) {
          const HostMessage& m = messages[scanned];
          const std::string context = m.Context();
          if (std::find(contexts.begin(), contexts.end(), context) == contexts.end()) continue;
          // Only a key's first fresh picture counts; its later images are skipped.
          if (recovery.secondsToFresh.count(context) != 0 || !keys::IsCameraImage(m)) continue;
          if (!camera::ShowsQuadrantPicture(m.json["payload"]["image"].get<std::string>())) continue;
          recovery.secondsToFresh[context] = std::chrono::duration<double>(m.at - resumedAt).count();
          // Ends as messages scanned before the last key's fresh picture: from 10, found at 25,
          // gives 15.
          recovery.staleMessages = scanned - fromMessage;
        }
        return recovery.AllFresh(contexts.size());
      },
      timeout);
  return recovery;
}

bool WaitUntilStreaming(HostSimulator& host, const std::vector<std::string>& contexts, int count,
                        std::chrono::milliseconds timeout) {
  return host.WaitFor(
      [&](const std::vector<HostMessage>& messages) {
        // Rebuilt from the whole list on each call.
        std::map<std::string, int> shown;
        for (const HostMessage& m : messages) {
          if (keys::IsCameraImage(m)) ++shown[m.Context()];
        }
        return std::all_of(contexts.begin(), contexts.end(),
                           [&](const std::string& context) { return shown[context] >= count; });
      },
      timeout);
}

}  // namespace stall
