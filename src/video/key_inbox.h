#pragma once

// What a key's worker has still to show, handed over by its camera's
// connection: the connection's reports in order, how many video packets came,
// and the newest picture. A worker slower than its camera skips pictures
// instead of falling behind: a picture still waiting is replaced by a newer one.
// A closed inbox takes nothing more and holds nothing.

#include "video/doorbell.h"
#include "video/picture_need.h"
#include "video/shared_frame.h"
#include "video/stream_report.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

class KeyInbox {
public:
  using Clock = std::chrono::steady_clock;

  // Shown in this order: the report, the packets' count, the picture.
  struct Segment {
    bool hasReport = false;
    StreamReport report;
    int packets = 0;
    SharedFrame picture;
  };

  // Called by the connection. Join fails on a closed inbox; the pushes do
  // nothing on one.
  bool Join(const std::shared_ptr<Doorbell>& doorbell);
  void PushReport(const StreamReport& report);
  void PushPacket();
  // packets: read since the last count, counted before the picture.
  void PushPicture(SharedFrame picture, int packets = 0);
  // Nothing waits and the worker is not busy with anything; or closed.
  bool DrainedOrClosed();

  // Called by the key's worker: waits for the next segment; false once closed.
  bool Next(Segment& out);
  enum class Wait { kSegment, kTimeUp, kClosed };
  // The same, waiting no later than until.
  Wait Next(Segment& out, Clock::time_point until);
  // The segment taken last is shown.
  void Done();

  // The key's worker is stopped: Next returns false from now on, and the
  // connection stops feeding this inbox. Any thread, any number of times.
  void Close();
  bool Closed() const { return closed.load(); }

  // How often the key wants a still camera fetched again; a change wakes the
  // connection, so a wait under way follows it. Any thread.
  void WantSnapshotEvery(std::chrono::milliseconds refresh);
  std::chrono::milliseconds SnapshotEvery() const { return std::chrono::milliseconds{snapshotRefresh.load()}; }

  // What the key will show, so that its camera decodes no picture that no key
  // shows. Any thread: whoever changes the key's settings tells it at once,
  // and nobody else writes them.
  // At most this many pictures a second; 0: every picture.
  void WantPicturesPerSecond(int cap) { picturesPerSecond.store(cap); }
  // The key's settings page shows the whole picture, twice a second.
  void WantPreview(bool previewing) { preview.store(previewing); }
  // A capped key shows no picture before due.
  void NextPictureDue(Clock::time_point due) { nextDue.store(due.time_since_epoch().count()); }

  // The picture the key needs for its own pixels, by which an onvif://
  // camera's stream is chosen at its next open. Any thread.
  void WantPicture(PictureNeed need) {
    needWidth.store(need.width);
    needHeight.store(need.height);
  }
  PictureNeed Need() const { return PictureNeed{needWidth.load(), needHeight.load()}; }

  struct Demand {
    bool everyPicture = false;  // no cap, or a preview
    int picturesPerSecond = 0;  // the cap, when there is one
    Clock::time_point due{};    // with a cap: when the key takes its next picture
  };
  Demand PictureDemand() const;

private:
  // The caller holds mutex.
  Segment& Last();

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Segment> segments;  // guarded by mutex
  bool busy = false;             // guarded by mutex
  std::atomic<bool> closed{false};
  std::atomic<long long> snapshotRefresh{kDefaultSnapshotRefresh.count()};
  std::atomic<int> picturesPerSecond{0};
  std::atomic<bool> preview{false};
  std::atomic<int> needWidth{0};
  std::atomic<int> needHeight{0};
  std::atomic<Clock::rep> nextDue{Clock::time_point::min().time_since_epoch().count()};
  std::shared_ptr<Doorbell> doorbell;  // guarded by mutex
};
