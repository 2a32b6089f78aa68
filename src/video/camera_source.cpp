#include "video/camera_source.h"

#include <algorithm>

namespace {

// Steps after which the camera is connecting or streaming, not failing or waiting.
bool IsHealthy(StreamStep step) { return IsProgress(step) || step == StreamStep::kSnapshot; }

// How often a waiting connection looks whether its keys are still there,
// should a ring be missed; the doorbell normally wakes it at once.
constexpr std::chrono::milliseconds kLookAgain{200};

}  // namespace

CameraSource::CameraSource(std::string url) : url(std::move(url)) {}

CameraSource::~CameraSource() {
  destroying.store(true);
  doorbell->Ring();
  if (thread.joinable()) thread.join();
}

bool CameraSource::Join(const std::shared_ptr<KeyInbox>& inbox, bool tryAgain) {
  std::lock_guard<std::mutex> lock(mutex);
  // Once its keys have all left, a connection is given up even if its thread
  // has not noticed yet: a key alone on its camera that restarts gets a fresh
  // connection, and the old one never mistakes its interrupted read for a
  // lost camera.
  if (finished || (thread.joinable() && doorbell->openInboxes.load() <= 0)) return false;
  if (!inbox->Join(doorbell)) return true;  // stopped before it started: nothing to feed
  for (const StreamReport& report : attempt) inbox->PushReport(report);
  inboxes.push_back(inbox);
  if (tryAgain && !healthy) retryRequested.store(true);
  doorbell->Ring();
  return true;
}

void CameraSource::Start(Run run) {
  if (!thread.joinable()) thread = std::thread([this, run = std::move(run)] { RunUntilGivenUp(run); });
}

void CameraSource::RunUntilGivenUp(const Run& run) {
  for (;;) {
    run(*this);
    // Decided under the lock that Join takes, so a key that joins just as
    // the last one leaves either keeps the connection or gets a new one.
    std::lock_guard<std::mutex> lock(mutex);
    if (Abandoned()) {
      finished = true;
      return;
    }
  }
}

void CameraSource::Emit(const StreamReport& report) {
  std::lock_guard<std::mutex> lock(mutex);
  // What a joining key needs: the attempt under way, or a still camera's last picture.
  if (report.step == StreamStep::kOpening || report.step == StreamStep::kSnapshot) attempt.clear();
  attempt.push_back(report);
  healthy = IsHealthy(report.step);
  inboxes.erase(std::remove_if(inboxes.begin(), inboxes.end(), [](const auto& inbox) { return inbox->Closed(); }),
                inboxes.end());
  for (const auto& inbox : inboxes) inbox->PushReport(report);
}

void CameraSource::EmitPacket() {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& inbox : inboxes) inbox->PushPacket();
}

void CameraSource::EmitPicture(SharedFrame picture) {
  std::shared_ptr<KeyInbox> alone;
  unsigned joins = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& inbox : inboxes) inbox->PushPicture(picture);
    if (inboxes.size() == 1) alone = inboxes.front();
    joins = doorbell->joins.load();
  }
  picture.reset();
  if (!alone) return;
  while (!doorbell->WaitFor(kLookAgain, [&] {
    return Abandoned() || doorbell->joins.load() != joins || alone->DrainedOrClosed();
  })) {
  }
}

bool CameraSource::Sleep(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return CutShort();
    const auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left), kLookAgain);
    if (doorbell->WaitFor(std::max(slice, std::chrono::milliseconds{1}), [this] { return CutShort(); })) return true;
  }
}

void CameraSource::WaitForRetry() {
  while (!doorbell->WaitFor(kLookAgain, [this] { return CutShort(); })) {
  }
}

std::chrono::milliseconds CameraSource::SnapshotRefresh() {
  std::lock_guard<std::mutex> lock(mutex);
  std::chrono::milliseconds refresh{0};
  for (const auto& inbox : inboxes)
    if (!inbox->Closed() && (refresh.count() == 0 || inbox->SnapshotEvery() < refresh)) refresh = inbox->SnapshotEvery();
  return refresh.count() > 0 ? refresh : kDefaultSnapshotRefresh;
}

bool CameraSource::TakeRetryRequest() { return retryRequested.exchange(false); }

bool CameraSource::Abandoned() const { return destroying.load() || doorbell->openInboxes.load() <= 0; }
