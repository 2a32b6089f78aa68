#pragma once

// A host that stops reading and reads again: what it gets first when it does.
// Shared by the stalled-host test and its benchmark.

#include "fixtures/host/host_simulator.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace stall {

// The camera pictures each key needs to have shown before a stall counts as
// one of a streaming plugin.
inline constexpr int kStreamingPictures = 25;
// A receive buffer as small as a busy application's full one is in effect.
inline constexpr int kHostReceiveBufferBytes = 8 * 1024;

// A simulated host with that small receive buffer, launching executable
// (empty: the built keycam).
HostSimulator::Options BusyHost(const std::string& executable = "");

struct Recovery {
  // Messages that arrived after reading resumed and before the last key
  // showed a fresh picture: what was still queued from the stall.
  std::size_t staleMessages = 0;
  // Per key, seconds from resuming to its first fresh picture; keys that
  // never showed one are missing.
  std::map<std::string, double> secondsToFresh;

  bool AllFresh(std::size_t keys) const { return secondsToFresh.size() == keys; }
  double Slowest() const;
};

// Waits until every key has shown a picture for which isFresh holds among the
// messages from fromMessage on (the count when reading resumed), or the time is up.
Recovery WaitForFreshPictures(HostSimulator& host, const std::vector<std::string>& contexts, std::size_t fromMessage,
                              std::chrono::steady_clock::time_point resumedAt, std::chrono::milliseconds timeout);

// Waits until every key has shown count camera pictures.
bool WaitUntilStreaming(HostSimulator& host, const std::vector<std::string>& contexts, int count,
                        std::chrono::milliseconds timeout);

}  // namespace stall
