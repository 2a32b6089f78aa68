#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CallBackTimer;

// Retires timers for the event thread without letting one stuck worker freeze
// the deck. A stop reaches a worker at its next check, which is quick almost
// everywhere; inside a host name lookup, which FFmpeg cannot interrupt, it may
// take many seconds. Workers that end within a short grace are joined on the
// spot, so they still send their last messages first; the others are handed
// to a thread of the reaper's own, which joins and deletes them when they end.
// Retire and JoinAll are called from one thread, the event thread.
class TimerReaper {
public:
  // What the event thread may spend on one retirement, for all its timers together.
  static constexpr std::chrono::milliseconds kGrace{300};

  TimerReaper() = default;
  ~TimerReaper();
  TimerReaper(const TimerReaper&) = delete;
  TimerReaper& operator=(const TimerReaper&) = delete;

  // Asks every worker to stop; deletes each timer now or once its worker has ended.
  void Retire(std::vector<std::unique_ptr<CallBackTimer>> timers, std::chrono::milliseconds grace = kGrace);
  // Waits until every timer handed over has been joined and deleted.
  void JoinAll();

private:
  void JoinHandedOver();

  std::mutex mutex;
  std::condition_variable handedOver;
  std::deque<std::unique_ptr<CallBackTimer>> pending;
  bool draining = false;
  std::thread joiner;
};
