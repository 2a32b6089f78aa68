#include "video/key_inbox.h"

#include <utility>

SharedFrame ShareFrame(const AVFrame* picture) {
  AVFrame* reference = av_frame_alloc();
  if (reference == nullptr) return nullptr;
  if (av_frame_ref(reference, picture) < 0) {
    av_frame_free(&reference);
    return nullptr;
  }
  return SharedFrame(reference, [](const AVFrame* frame) {
    AVFrame* owned = const_cast<AVFrame*>(frame);
    av_frame_free(&owned);
  });
}

void Doorbell::Ring() {
  // Taken, so that a waiter between its check and its wait cannot miss the ring.
  { std::lock_guard<std::mutex> lock(mutex); }
  wake.notify_all();
}

bool KeyInbox::Join(const std::shared_ptr<Doorbell>& bell) {
  std::lock_guard<std::mutex> lock(mutex);
  if (closed.load()) return false;
  doorbell = bell;
  ++doorbell->openInboxes;
  ++doorbell->joins;
  return true;
}

void KeyInbox::PushReport(const StreamReport& report) {
  {
    std::lock_guard<std::mutex> lock(mutex);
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
    if (segments.empty()) segments.emplace_back();
    ++segments.back().packets;
  }
  wake.notify_one();
}

void KeyInbox::PushPicture(SharedFrame picture) {
  SharedFrame replaced;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (segments.empty()) segments.emplace_back();
    // Freed outside the lock: the last reference of a picture frees its buffers.
    replaced = std::exchange(segments.back().picture, std::move(picture));
  }
  wake.notify_one();
}

bool KeyInbox::DrainedOrClosed() {
  std::lock_guard<std::mutex> lock(mutex);
  return closed.load() || (segments.empty() && !busy);
}

bool KeyInbox::Next(Segment& out) {
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, [this] { return closed.load() || !segments.empty(); });
  if (closed.load()) return false;
  out = std::move(segments.front());
  segments.pop_front();
  busy = true;
  return true;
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
