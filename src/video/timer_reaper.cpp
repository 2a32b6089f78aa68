#include "video/timer_reaper.h"

#include "video/CallBackTimer.h"

TimerReaper::~TimerReaper() { JoinAll(); }

void TimerReaper::Retire(std::vector<std::unique_ptr<CallBackTimer>> timers, std::chrono::milliseconds grace) {
  for (const auto& timer : timers) timer->RequestStop();
  const auto deadline = std::chrono::steady_clock::now() + grace;
  std::vector<std::unique_ptr<CallBackTimer>> stuck;
  for (auto& timer : timers) {
    if (timer->WaitUntilFinished(deadline)) {
      timer.reset();  // joins at once: the worker has ended
    } else {
      stuck.push_back(std::move(timer));
    }
  }
  if (stuck.empty()) return;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& timer : stuck) pending.push_back(std::move(timer));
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
    std::unique_ptr<CallBackTimer> timer = std::move(pending.front());
    pending.pop_front();
    // Joined without the lock, so the event thread can hand over more meanwhile.
    lock.unlock();
    timer.reset();
    lock.lock();
  }
}
