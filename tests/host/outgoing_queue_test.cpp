// What a slow host gets, in which order, from the outgoing queue.

#include "host/outgoing_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step of a case: "k:<context>:<text>" kept, "b:<context>:<text>" a
// built-in picture, "p:<context>:<text>" a camera picture.
void Push(OutgoingQueue& queue, const std::string& step) {
  const std::size_t first = step.find(':', 2);
  OutgoingMessage message{step.substr(2, first - 2), 0, step.substr(first + 1)};
  if (step[0] == 'p') {
    queue.PushLatestPicture(std::move(message));
  } else {
    queue.PushKept(std::move(message), step[0] == 'b');
  }
}

std::vector<std::string> Drain(OutgoingQueue& queue) {
  std::vector<std::string> out;
  while (auto next = queue.Pop()) out.push_back(next->context + ":" + next->text);
  return out;
}

TEST(OutgoingQueue, KeepsEveryKeptMessageInOrderAndOnlyTheNewestPicturePerKey) {
  const struct {
    const char* name;
    std::vector<std::string> pushed;
    std::vector<std::string> popped;
  } cases[] = {
      {"nothing", {}, {}},
      {"kept messages in arrival order, across keys",
       {"k:a:1", "k:b:2", "b:a:3", "k:a:4"},
       {"a:1", "b:2", "a:3", "a:4"}},
      {"a newer picture replaces the waiting one", {"p:a:old", "p:a:mid", "p:a:new"}, {"a:new"}},
      {"one picture per key, the longest-waiting key first",
       {"p:a:1", "p:b:1", "p:a:2", "p:c:1", "p:b:2"},
       {"a:2", "b:2", "c:1"}},
      {"kept messages go before waiting pictures", {"p:a:pic", "k:a:status", "k:b:title"},
       {"a:status", "b:title", "a:pic"}},
      {"a built-in picture drops the older camera picture of its key only",
       {"p:a:camera", "p:b:camera", "b:a:idle"},
       {"a:idle", "b:camera"}},
      {"a camera picture after a built-in one still follows it", {"b:a:idle", "p:a:camera"},
       {"a:idle", "a:camera"}},
      {"contexts that differ only in case are different keys", {"p:Key:1", "p:key:2"}, {"Key:1", "key:2"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    OutgoingQueue queue;
    for (const std::string& step : testCase.pushed) Push(queue, step);
    EXPECT_EQ(queue.Size(), testCase.popped.size());
    EXPECT_EQ(Drain(queue), testCase.popped);
    EXPECT_TRUE(queue.Empty());
  }
}

TEST(OutgoingQueue, StaysBoundedByTheNumberOfKeys) {
  // A host that reads nothing for a long time while 8 keys stream.
  OutgoingQueue queue;
  for (int picture = 0; picture < 100000; ++picture) {
    Push(queue, "p:key" + std::to_string(picture % 8) + ":" + std::to_string(picture));
  }
  EXPECT_EQ(queue.Size(), 8u);
  const std::vector<std::string> popped = Drain(queue);
  ASSERT_EQ(popped.size(), 8u);
  EXPECT_EQ(popped.front(), "key0:99992");
  EXPECT_EQ(popped.back(), "key7:99999");
}

TEST(OutgoingQueue, ClearDropsEverythingAndTheQueueStaysUsable) {
  OutgoingQueue queue;
  for (const char* step : {"k:a:1", "p:a:2", "p:b:3"}) Push(queue, step);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.Pop().has_value());
  Push(queue, "p:a:4");
  EXPECT_EQ(Drain(queue), std::vector<std::string>{"a:4"});
}

}  // namespace
