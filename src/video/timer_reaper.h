#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CallBackTimer;

// Ends things for the event thread, which never waits for them: retired
// workers, and the last shares of camera connections. A stop reaches a worker
// at its next check, which is quick almost everywhere; inside a host name
// lookup, which FFmpeg cannot interrupt, it may take many seconds, and freeing
// a camera's connection joins its thread, which may sit in such a lookup. So
// the event thread only asks and hands over; a thread of the reaper's own
// joins and frees. Retire, Drop and JoinAll are called from one thread, the
// event thread.
class TimerReaper {
public:
  // Its thread starts at once, so that the process's threads stay as many
  // from the start while keys come and go.
  TimerReaper();
  ~TimerReaper();
  TimerReaper(const TimerReaper&) = delete;
  TimerReaper& operator=(const TimerReaper&) = delete;

  // Asks every worker to stop and returns at once; each timer is joined and
  // deleted once its worker has ended.
  void Retire(std::vector<std::unique_ptr<CallBackTimer>> timers);
  // Lets go of a share of something whose end may wait, off the caller's thread.
  void Drop(std::shared_ptr<void> share);
  // Waits until everything handed over has been joined, deleted or let go.
  void JoinAll();

private:
  // The caller holds mutex.
  void WakeJoiner();
  void JoinHandedOver();

  std::mutex mutex;
  std::condition_variable handedOver;
  std::deque<std::unique_ptr<CallBackTimer>> pending;  // guarded by mutex
  std::deque<std::shared_ptr<void>> shares;            // guarded by mutex
  bool draining = false;                               // guarded by mutex
  std::thread joiner;
};
