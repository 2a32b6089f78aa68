#include "video/camera_source.h"

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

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
  const auto now = std::chrono::steady_clock::now();
  for (const Told& told : attempt) inbox->PushReport(ToldAgain(told.report, now - told.at));
  // A slow or still camera's key shows its picture now, not at the next one.
  if (newest) inbox->PushPicture(newest);
  PruneClosed();
  inboxes.push_back(inbox);
  if (tryAgain && connectTriesAgain) retryRequested.store(true);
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
      newest.reset();
      return;
    }
  }
}

void CameraSource::PruneClosed() {
  inboxes.erase(std::remove_if(inboxes.begin(), inboxes.end(), [](const auto& inbox) { return inbox->Closed(); }),
                inboxes.end());
}

void CameraSource::Emit(const StreamReport& report) {
  SharedFrame old;
  std::lock_guard<std::mutex> lock(mutex);
  // What a joining key needs: the attempt under way, or a still camera's last
  // picture; after a failure, the failure, never an old picture over it.
  if (report.step == StreamStep::kOpening || !IsHealthy(report.step)) old = std::move(newest);
  if (report.step == StreamStep::kOpening || report.step == StreamStep::kSnapshot) attempt.clear();
  attempt.push_back(Told{report, std::chrono::steady_clock::now()});
  connectTriesAgain = !IsProgress(report.step);
  // An attempt under way answers every request for a fresh one made before it began.
  if (IsProgress(report.step)) retryRequested.store(false);
  PruneClosed();
  for (const auto& inbox : inboxes) inbox->PushReport(report);
}

void CameraSource::EmitPacket() {
  std::lock_guard<std::mutex> lock(mutex);
  PruneClosed();
  for (const auto& inbox : inboxes) inbox->PushPacket();
}

void CameraSource::EmitPicture(SharedFrame picture, int packets) {
  if (!picture) return;
  WaitForLoneKey();
  SharedFrame older;
  {
    std::lock_guard<std::mutex> lock(mutex);
    PruneClosed();
    for (const auto& inbox : inboxes) inbox->PushPicture(picture, packets);
    older = std::exchange(newest, std::move(picture));
  }
}

void CameraSource::WaitForLoneKey() {
  std::shared_ptr<KeyInbox> alone;
  unsigned joins = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    PruneClosed();
    if (inboxes.size() == 1) alone = inboxes.front();
    joins = doorbell->joins.load();
  }
  if (!alone) return;
  while (!doorbell->WaitFor(kLookAgain, [&] {
    return Abandoned() || doorbell->joins.load() != joins || alone->DrainedOrClosed();
  })) {
  }
}

bool CameraSource::SleepUntil(const std::function<Clock::time_point()>& due, bool retryCutsShort) {
  const auto cutShort = [&] { return Abandoned() || (retryCutsShort && retryRequested.load()); };
  for (;;) {
    const auto left = due() - Clock::now();
    if (left <= Clock::duration::zero()) return cutShort();
    const auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(left), kLookAgain);
    // A ring may have changed the time due (a key's new refresh time): it is asked again at once.
    const unsigned rung = doorbell->rings.load();
    doorbell->WaitFor(std::max(slice, std::chrono::milliseconds{1}),
                      [&] { return cutShort() || doorbell->rings.load() != rung; });
    if (cutShort()) return true;
  }
}

bool CameraSource::Sleep(std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  return SleepUntil([until] { return until; }, true);
}

bool CameraSource::Pace(std::chrono::milliseconds wait) {
  const auto until = Clock::now() + wait;
  return SleepUntil([until] { return until; }, false);
}

bool CameraSource::WaitForRefresh(Clock::time_point shownAt) {
  return SleepUntil([this, shownAt] { return shownAt + SnapshotRefresh(); }, true);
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

CameraSource::Demand CameraSource::PictureDemand(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex);
  Demand demand;
  for (const auto& inbox : inboxes) {
    if (inbox->Closed()) continue;
    const KeyInbox::Demand key = inbox->PictureDemand();
    if (key.everyPicture) {
      demand.everyPicture = true;
      demand.pictureDue = true;
      return demand;
    }
    demand.fastestCap = std::max(demand.fastestCap, key.picturesPerSecond);
    if (key.due <= now) demand.pictureDue = true;
  }
  return demand;
}

PictureNeed CameraSource::Need() {
  std::lock_guard<std::mutex> lock(mutex);
  PictureNeed need;
  for (const auto& inbox : inboxes)
    if (!inbox->Closed()) need = Larger(need, inbox->Need());
  return need;
}

bool CameraSource::TakeRetryRequest() { return retryRequested.exchange(false); }

bool CameraSource::Abandoned() const { return destroying.load() || doorbell->openInboxes.load() <= 0; }
