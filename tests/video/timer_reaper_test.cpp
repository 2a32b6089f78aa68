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

TEST(TimerReaper, WaitsOutAQuickWorkerAndHandsOverAStuckOne) {
  auto owned = std::make_unique<CallBackTimer>("quick");
  CallBackTimer* quick = owned.get();
  std::atomic<bool> quickSent{false};
  quick->Start([&](const std::string&) {
    while (!quick->StopRequested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // its last message, sent after the stop
    quickSent = true;
  });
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

  TimerReaper reaper;
  const auto asked = Clock::now();
  std::vector<std::unique_ptr<CallBackTimer>> both;
  both.push_back(std::move(owned));
  both.push_back(std::move(ownedStuck));
  reaper.Retire(std::move(both), 200ms);
  // One grace for both, not one per timer; generous against a busy machine.
  EXPECT_LT(Clock::now() - asked, 5s);
  // The quick worker had its grace and finished within it; the stuck one still runs.
  EXPECT_TRUE(quickSent.load());
  EXPECT_FALSE(deaf.finished.load());

  deaf.release.set_value();
  reaper.JoinAll();
  EXPECT_TRUE(deaf.finished.load());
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
      reaper.Retire(std::move(one), 0ms);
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
