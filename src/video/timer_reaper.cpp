#include "video/timer_reaper.h"

#include "video/CallBackTimer.h"

TimerReaper::~TimerReaper() { JoinAll(); }

void TimerReaper::Retire(const std::vector<CallBackTimer*>& timers, std::chrono::milliseconds grace) {
  for (CallBackTimer* timer : timers) timer->RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::vector<CallBackTimer*> stuck;
  for (CallBackTimer* timer : timers) {
    if (timer->WaitUntilFinished(deadline)) {
      timer->Stop();
      delete timer;
    } else {
      stuck.push_back(timer);
    }
  }
  if (stuck.empty()) return;
  std::lock_guard<std::mutex> lock(mutex);
  pending.insert(pending.end(), stuck.begin(), stuck.end());
  if (!joiner.joinable()) joiner = std::thread([this] { JoinHandedOver(); });
  handedOver.notify_one();
}

void TimerReaper::JoinAll() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!joiner.joinable()) return;
    draining = true;
  }
  handedOver.notify_one();
  joiner.join();
  std::lock_guard<std::mutex> lock(mutex);
  joiner = std::thread();
  draining = false;
}

void TimerReaper::JoinHandedOver() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    handedOver.wait(lock, [this] { return draining || !pending.empty(); });
    if (pending.empty()) return;
    CallBackTimer* timer = pending.front();
    pending.pop_front();
    // Joined without the lock, so the event thread can hand over more meanwhile.
    lock.unlock();
    timer->Stop();
    delete timer;
    lock.lock();
  }
}
