#pragma once

// What a key's worker has still to show, handed over by its camera's
// connection: the connection's reports in order, how many video packets came,
// and the newest picture. A worker slower than its camera skips pictures
// instead of falling behind: a picture still waiting is replaced by a newer one.

#include "video/stream_report.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// One reference to a decoded picture, shared by the keys that show it; the
// last holder frees it.
using SharedFrame = std::shared_ptr<const AVFrame>;
// A new reference to picture's buffers, no copy of them; null on failure.
SharedFrame ShareFrame(const AVFrame* picture);

// Rung by a connection's inboxes when the connection may have something to
// do: an inbox closed, a key joined, or a worker finished a picture.
class Doorbell {
public:
  void Ring();
  // Waits until done() holds or the time is up; the answer of done().
  template <typename Done>
  bool WaitFor(std::chrono::milliseconds timeout, Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_for(lock, timeout, done);
  }

  // Inboxes that joined and have not closed.
  std::atomic<int> openInboxes{0};
  // Counts joins, so a waiter can tell that a key joined meanwhile.
  std::atomic<unsigned> joins{0};

private:
  std::mutex mutex;
  std::condition_variable wake;
};

class KeyInbox {
public:
  // Shown in this order: the report, the packets' count, the picture.
  struct Segment {
    bool hasReport = false;
    StreamReport report;
    int packets = 0;
    SharedFrame picture;
  };

  // Called by the connection. Join fails on a closed inbox.
  bool Join(const std::shared_ptr<Doorbell>& doorbell);
  void PushReport(const StreamReport& report);
  void PushPacket();
  void PushPicture(SharedFrame picture);
  // Nothing waits and the worker is not busy with anything; or closed.
  bool DrainedOrClosed();

  // Called by the key's worker: waits for the next segment; false once closed.
  bool Next(Segment& out);
  // The segment taken last is shown.
  void Done();

  // The key's worker is stopped: Next returns false from now on, and the
  // connection stops feeding this inbox. Any thread, any number of times.
  void Close();
  bool Closed() const { return closed.load(); }

  // How often the key wants a still camera fetched again. Any thread.
  void WantSnapshotEvery(std::chrono::milliseconds refresh) { snapshotRefresh.store(refresh.count()); }
  std::chrono::milliseconds SnapshotEvery() const { return std::chrono::milliseconds{snapshotRefresh.load()}; }

private:
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Segment> segments;
  bool busy = false;
  std::atomic<bool> closed{false};
  std::atomic<long long> snapshotRefresh{kDefaultSnapshotRefresh.count()};
  std::shared_ptr<Doorbell> doorbell;  // guarded by mutex
};
