#include "video/CallBackTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

using namespace std::chrono_literals;

TEST(CallBackTimer, StopWithoutStartAndTwiceDoesNothing) {
  CallBackTimer timer("ctx");
  timer.Stop();
  timer.Stop();
  EXPECT_FALSE(timer.running.load());
  EXPECT_FALSE(timer.thread.joinable());
  EXPECT_FALSE(timer.StopRequested());
}

TEST(CallBackTimer, CallsTheCallbackOnceWithItsContext) {
  CallBackTimer timer("key-1");
  std::promise<std::string> seen;
  std::atomic<int> calls{0};
  timer.Start([&](const std::string& context) {
    if (calls.fetch_add(1) == 0) seen.set_value(context);
  });
  auto future = seen.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), "key-1");
  timer.Stop();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(timer.running.load());
  EXPECT_FALSE(timer.thread.joinable());
}

TEST(CallBackTimer, StartOnAFinishedTimerRunsTheCallbackAgain) {
  CallBackTimer timer("ctx");
  std::atomic<int> calls{0};
  for (int run = 1; run <= 2; ++run) {
    std::promise<void> called;
    timer.Start([&](const std::string&) {
      ++calls;
      called.set_value();
    });
    // Stop before the thread begins would rightly skip the callback; wait for it first.
    ASSERT_EQ(called.get_future().wait_for(10s), std::future_status::ready);
    timer.Stop();
  }
  EXPECT_EQ(calls.load(), 2);
}

TEST(CallBackTimer, StopDoesNotAskTheWorkerToEnd) {
  // Stop only clears running and joins; ending the worker is the stop request's job.
  CallBackTimer timer("ctx");
  std::atomic<bool> sawRequest{true};
  std::promise<void> started;
  timer.Start([&](const std::string&) {
    started.set_value();
    std::this_thread::sleep_for(50ms);
    sawRequest = timer.StopRequested();
  });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  timer.Stop();
  EXPECT_FALSE(sawRequest.load());
}

TEST(CallBackTimer, RequestStopWakesASleepingWorkerAtOnce) {
  auto timer = std::make_unique<CallBackTimer>("ctx");
  // The worker keeps its own pointer: the holder is reset on another thread
  // while the worker may still be on its way into the sleep.
  CallBackTimer* const worker = timer.get();
  std::promise<void> sleeping;
  std::atomic<bool> interrupted{false};
  timer->Start([&sleeping, &interrupted, worker](const std::string&) {
    sleeping.set_value();
    interrupted = worker->SleepUnlessStopped(10min);
  });
  ASSERT_EQ(sleeping.get_future().wait_for(10s), std::future_status::ready);
  timer->RequestStop();
  // Destruction joins: it would hang for the whole pause if the wake-up were lost.
  auto destroyed = std::async(std::launch::async, [&] { timer.reset(); });
  ASSERT_EQ(destroyed.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(interrupted.load());
}

TEST(CallBackTimer, SleepRunsItsCourseWithoutARequest) {
  CallBackTimer timer("ctx");
  EXPECT_FALSE(timer.SleepUnlessStopped(20ms));
  timer.RequestStop();
  EXPECT_TRUE(timer.SleepUnlessStopped(10min));
  EXPECT_TRUE(timer.StopRequested());
}

TEST(CallBackTimer, AThrowingOrEmptyCallbackDoesNotEndTheProcess) {
  CallBackTimer throwing("ctx");
  throwing.Start([](const std::string&) { throw std::runtime_error("worker failed"); });
  throwing.Stop();
  CallBackTimer empty("ctx");
  empty.Start(CallBackTimer::Callback{});
  empty.Stop();
  SUCCEED();
}
