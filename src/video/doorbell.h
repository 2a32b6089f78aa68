#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// A camera's connection waits on its doorbell whenever it may have something
// to do that its keys decide: a key joined or left, a worker finished a
// picture, or a key changed how often a still camera is fetched.
class Doorbell {
public:
  void Ring();
  // Waits until done() holds or the time is up; the answer of done().
  template <typename Done>
  bool WaitFor(std::chrono::milliseconds timeout, Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return wake.wait_for(lock, timeout, done);
  }

  // Inboxes that joined and have not closed.
  std::atomic<int> openInboxes{0};
  // Counts joins, so a waiter can tell that a key joined meanwhile.
  std::atomic<unsigned> joins{0};
  // Counts rings, so a waiter can tell that something changed meanwhile.
  std::atomic<unsigned> rings{0};

private:
  std::mutex mutex;
  std::condition_variable wake;
};
