/*
 * Hands a key's worker what its camera's connection pushes, as a queue of segments under one
 * mutex, each a report, a packet count and at most one picture that replaces any still waiting in
 * the newest segment. Next takes the front segment and marks the worker busy until Done. Done,
 * Close and a changed snapshot refresh ring the joined doorbell so the connection looks at its
 * keys again.
 */
#include "video/key_inbox.h"

#include <utility>

bool KeyInbox::Join(const std::shared_ptr<Doorbell>& bell) {
  std::lock_guard<std::mutex> lock(mutex);
  // Checked under the same lock Close sets closed under, so an inbox that joins is always one that
  // Close will count out of openInboxes.
  if (closed.load()) return false;
  doorbell = bell;
  ++doorbell->openInboxes;
  ++doorbell->joins;
  return true;
}

KeyInbox::Segment& KeyInbox::Last() {
  // Only an empty queue gets a fresh segment; otherwise counts and pictures join the newest one,
  // after any report it carries.
  if (segments.empty()) segments.emplace_back();
  return segments.back();
}

void KeyInbox::PushReport(const StreamReport& report) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed.load()) return;
    Segment segment;
    segment.hasReport = true;
    segment.report = report;
    segments.push_back(std::move(segment));
  }
  wake.notify_one();
}

void KeyInbox::PushPacket() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (closed.load()) return;
    ++Last().packets;
  }
  wake.notify_one();
}

void KeyInbox::PushPicture(SharedFrame picture, int packets) {
  SharedFrame replaced;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // A closed inbox lets go of it at once, outside the lock.
    if (closed.load()) return;
    Segment& last = Last();
    last.packets += packets;
    // Freed outside the lock: the last reference of a picture frees its buffers.
    replaced = std::exchange(last.picture, std::move(picture));
  }
  wake.notify_one();
}

bool KeyInbox::DrainedOrClosed() {
  std::lock_guard<std::mutex> lock(mutex);
  return closed.load() || (segments.empty() && !busy);
}

bool KeyInbox::Next(Segment& out) { return Next(out, Clock::time_point::max()) == Wait::kSegment; }

KeyInbox::Wait KeyInbox::Next(Segment& out, Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex);
  const auto ready = [this] { return closed.load() || !segments.empty(); };
  if (until == Clock::time_point::max()) {
    wake.wait(lock, ready);
  } else if (!wake.wait_until(lock, until, ready)) {
    return Wait::kTimeUp;
  }
  if (closed.load()) return Wait::kClosed;
  out = std::move(segments.front());
  segments.pop_front();
  // Keeps DrainedOrClosed false while the worker is still showing this segment, until Done.
  busy = true;
  return Wait::kSegment;
}

void KeyInbox::Done() {
  std::shared_ptr<Doorbell> bell;
  {
    std::lock_guard<std::mutex> lock(mutex);
    busy = false;
    bell = doorbell;
  }
  if (bell) bell->Ring();
}

void KeyInbox::Close() {
  std::shared_ptr<Doorbell> bell;
  std::deque<Segment> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Later calls return here, so openInboxes drops only once per inbox.
    if (closed.exchange(true)) return;
    bell = doorbell;
    dropped.swap(segments);
  }
  wake.notify_all();
  if (bell) {
    --bell->openInboxes;
    bell->Ring();
  }
}

void KeyInbox::WantSnapshotEvery(std::chrono::milliseconds refresh) {
  // An unchanged refresh rings nobody.
  if (snapshotRefresh.exchange(refresh.count()) == refresh.count()) return;
  std::shared_ptr<Doorbell> bell;
  {
    std::lock_guard<std::mutex> lock(mutex);
    bell = doorbell;
  }
  if (bell) bell->Ring();
}

KeyInbox::Demand KeyInbox::PictureDemand() const {
  Demand demand;
  demand.picturesPerSecond = picturesPerSecond.load();
  demand.everyPicture = demand.picturesPerSecond <= 0 || preview.load();
  // Stored as clock ticks; the initial minimum makes the first picture due at once.
  demand.due = Clock::time_point(Clock::duration(nextDue.load()));
  return demand;
}
