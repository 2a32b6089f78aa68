#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Carries one stream worker: its thread calls the callback exactly once with
// the key context. Despite the name there is no period.
class CallBackTimer {
public:
  using Callback = std::function<void(const std::string& context)>;

  explicit CallBackTimer(const std::string& context);
  ~CallBackTimer();
  CallBackTimer(const CallBackTimer&) = delete;
  CallBackTimer& operator=(const CallBackTimer&) = delete;

  void Start(Callback callback);
  void Stop();

  // Asks the worker to end, and cuts short any pause it is sleeping in.
  void RequestStop();
  // Called by RequestStop, once the flag is set: tells the worker's other
  // waits. Set before Start.
  void SetStopHook(std::function<void()> hook) { stopHook = std::move(hook); }
  bool StopRequested() const { return stopRequested.load(); }
  // Sleeps up to duration; returns early, with true, once a stop is requested.
  bool SleepUnlessStopped(std::chrono::milliseconds duration);
  // Waits until the thread has left the callback, or until the deadline;
  // true when there is no thread left to wait for, so Stop would not block.
  bool WaitUntilFinished(std::chrono::steady_clock::time_point deadline);

  std::atomic<bool> running{false};
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  const std::string context;
  // Never reused within a run, unlike the timer's address: what a message
  // carries to say which worker sent it.
  const std::uint64_t id;

private:
  std::function<void()> stopHook;
  std::mutex wakeMutex;
  std::condition_variable wake;
  bool finished = false;  // guarded by wakeMutex
};
