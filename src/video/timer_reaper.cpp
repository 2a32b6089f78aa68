/*
 * Passes stopped timers and last shared references to one background thread, which destroys them
 * one at a time so that the handing thread never waits on a join. Retire and Drop queue items
 * under mutex and wake that thread. JoinHandedOver takes a pending timer before any share and
 * destroys it with the lock released. It returns only when draining is set and both queues are
 * empty. JoinAll sets draining, joins the thread and resets it, so a later hand-over starts a
 * fresh thread through WakeJoiner.
 */
#include "video/timer_reaper.h"

#include "video/CallBackTimer.h"

TimerReaper::TimerReaper() : joiner([this] { JoinHandedOver(); }) {}

TimerReaper::~TimerReaper() { JoinAll(); }

void TimerReaper::Retire(std::vector<std::unique_ptr<CallBackTimer>> timers) {
  if (timers.empty()) return;
  // All stops in the batch are requested before any timer is queued, so every worker begins ending
  // at once rather than each one waiting for the join of the one before it.
  for (const auto& timer : timers) timer->RequestStop();
  std::lock_guard<std::mutex> lock(mutex);
  for (auto& timer : timers)
    if (timer) pending.push_back(std::move(timer));
  WakeJoiner();
}

void TimerReaper::Drop(std::shared_ptr<void> share) {
  if (!share) return;
  std::lock_guard<std::mutex> lock(mutex);
  shares.push_back(std::move(share));
  WakeJoiner();
}

void TimerReaper::WakeJoiner() {
  // Starting a thread does not wait for anything; it happens once.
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
    handedOver.wait(lock, [this] { return draining || !pending.empty() || !shares.empty(); });
    // Reached only when draining is set, because the wait predicate holds otherwise only with a
    // non-empty queue; this lets JoinAll finish only after both queues have been emptied.
    if (pending.empty() && shares.empty()) return;
    std::unique_ptr<CallBackTimer> timer;
    std::shared_ptr<void> share;
    if (!pending.empty()) {
      timer = std::move(pending.front());
      pending.pop_front();
    } else {
      share = std::move(shares.front());
      shares.pop_front();
    }
    // Joined and let go without the lock, so the event thread can hand over more meanwhile.
    lock.unlock();
    timer.reset();
    share.reset();
    lock.lock();
  }
}
