#include "video/CallBackTimer.h"
#include "video/timer_reaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Timers handed to the reaper are its to delete; the sanitizer build reports any it loses.

// A worker that ignores the stop request until released, as one inside a
// host name lookup does.
struct DeafWorker {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  std::atomic<bool> finished{false};
};

}  // namespace

TEST(TimerReaper, RetiresAndDropsWithoutWaitingAndEndsEverythingLater) {
  // A worker deaf to its stop, as one whose camera sits in a host name lookup.
  DeafWorker deaf;
  auto ownedStuck = std::make_unique<CallBackTimer>("stuck");
  CallBackTimer* stuck = ownedStuck.get();
  stuck->Start([&](const std::string&) {
    deaf.started.set_value();
    deaf.released.wait();
    std::this_thread::sleep_for(20ms);
    deaf.finished = true;
  });
  ASSERT_EQ(deaf.started.get_future().wait_for(10s), std::future_status::ready);
  // A share whose end waits as long: a camera's connection joining its thread.
  std::atomic<bool> shareEnded{false};
  std::shared_ptr<void> share(new int(0), [&](int* value) {
    deaf.released.wait();
    delete value;
    shareEnded = true;
  });

  TimerReaper reaper;
  std::vector<std::unique_ptr<CallBackTimer>> one;
  one.push_back(std::move(ownedStuck));
  reaper.Retire(std::move(one));
  reaper.Drop(std::move(share));
  // Both handed over and nothing waited for: the worker and the share are still there.
  EXPECT_TRUE(stuck->StopRequested());
  EXPECT_FALSE(deaf.finished.load());
  EXPECT_FALSE(shareEnded.load());

  deaf.release.set_value();
  reaper.JoinAll();
  EXPECT_TRUE(deaf.finished.load());
  EXPECT_TRUE(shareEnded.load());
}

TEST(TimerReaper, JoinsEverythingHandedOverBeforeItGoes) {
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  {
    TimerReaper reaper;
    for (int round = 0; round < 3; ++round) {
      auto timer = std::make_unique<CallBackTimer>("ctx");
      timer->Start([&](const std::string&) {
        ++started;
        std::this_thread::sleep_for(100ms);
        ++finished;
      });
      // A timer stopped before its thread begins never calls its callback at
      // all; only a worker that is under way is the reaper's to wait for.
      const auto deadline = Clock::now() + 10s;
      while (started.load() <= round && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
      std::vector<std::unique_ptr<CallBackTimer>> one;
      one.push_back(std::move(timer));
      reaper.Retire(std::move(one));
    }
  }
  EXPECT_EQ(finished.load(), 3);
}

TEST(CallBackTimer, WaitUntilFinishedTellsWhetherStopWouldBlock) {
  CallBackTimer never("ctx");
  EXPECT_TRUE(never.WaitUntilFinished(Clock::now()));

  CallBackTimer timer("ctx");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  timer.Start([released](const std::string&) { released.wait(); });
  EXPECT_FALSE(timer.WaitUntilFinished(Clock::now() + 50ms));
  release.set_value();
  EXPECT_TRUE(timer.WaitUntilFinished(Clock::now() + 10s));
  timer.Stop();
}
