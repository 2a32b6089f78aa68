#include "video/CallBackTimer.h"

#include <system_error>

namespace {
std::atomic<std::uint64_t> lastTimerId{0};
}

CallBackTimer::CallBackTimer(const std::string& context) : context(context), id(++lastTimerId) {}

CallBackTimer::~CallBackTimer() { Stop(); }

void CallBackTimer::Start(Callback callback) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(wakeMutex);
    finished = false;
  }
  running.store(true);
  // std::thread reports a failed creation by throwing
  // resource_unavailable_try_again, leaving running set and thread empty: the
  // caller tells its key, and the timer is retired like any other.
  thread = std::thread(
      [this](Callback ownCopy) {
        if (running.load()) {
          try {
            ownCopy(context);
          } catch (...) {
            // A worker thread must never take the whole plugin down with it.
          }
        }
        // Released before the thread counts as finished: it may hold the last
        // share of a camera's connection, whose end can take a while.
        ownCopy = nullptr;
        std::lock_guard<std::mutex> lock(wakeMutex);
        finished = true;
        wake.notify_all();
      },
      std::move(callback));
}

void CallBackTimer::Stop() {
  if (!running.load()) return;
  running.store(false);
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
    thread.join();
    thread = std::thread();
  }
}

void CallBackTimer::RequestStop() {
  {
    // Taken so that a sleeper between its check and its wait cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(wakeMutex);
    stopRequested.store(true);
  }
  wake.notify_all();
  if (stopHook) stopHook();
}

bool CallBackTimer::SleepUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(wakeMutex);
  return wake.wait_for(lock, duration, [this] { return stopRequested.load(); });
}

bool CallBackTimer::WaitUntilFinished(std::chrono::steady_clock::time_point deadline) {
  if (!thread.joinable()) return true;
  std::unique_lock<std::mutex> lock(wakeMutex);
  return wake.wait_until(lock, deadline, [this] { return finished; });
}
