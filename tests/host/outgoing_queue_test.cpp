// What a slow host gets, in which order, from the outgoing queue.

#include "host/outgoing_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One step of a case: "<kind>:<context>[/<sender>]:<text>" pushes a message,
// "-" pops one. Kinds: k in order, t title, s status line, d detail line,
// b built-in picture, p camera picture.
struct Step {
  OutgoingMessage message;
  bool pop = false;
};

Step Parse(const std::string& step) {
  if (step == "-") return {{}, true};
  const std::size_t textAt = step.find(':', 2) + 1;
  std::string key = step.substr(2, textAt - 3);
  std::uint64_t sender = 0;
  const std::size_t slash = key.find('/');
  if (slash != std::string::npos) {
    sender = std::stoull(key.substr(slash + 1));
    key.resize(slash);
  }
  OutgoingMessage message{key, sender, OutgoingKind::kInOrder, "", step.substr(textAt)};
  switch (step[0]) {
    case 't': message.kind = OutgoingKind::kTitle; break;
    case 's': message.kind = OutgoingKind::kInspectorLine, message.field = "state"; break;
    case 'd': message.kind = OutgoingKind::kInspectorLine, message.field = "detail"; break;
    case 'b': message.kind = OutgoingKind::kBuiltInPicture; break;
    case 'p': message.kind = OutgoingKind::kCameraPicture; break;
    default: break;
  }
  return {message};
}

std::string Shown(const OutgoingMessage& message) { return message.context + ":" + message.text; }

// Runs the steps, then pops what is left; returns everything popped.
std::vector<std::string> Play(OutgoingQueue& queue, const std::vector<std::string>& steps,
                              const OutgoingQueue::MayDisplace& mayDisplace = nullptr) {
  std::vector<std::string> popped;
  for (const std::string& text : steps) {
    Step step = Parse(text);
    if (!step.pop) {
      queue.Push(std::move(step.message), mayDisplace);
    } else if (auto next = queue.Pop()) {
      popped.push_back(Shown(*next));
    }
  }
  while (auto next = queue.Pop()) popped.push_back(Shown(*next));
  return popped;
}

TEST(OutgoingQueue, KeepsTheNewestOfEachKindOfAKeyInOrderAndOnlyTheNewestPicturePerKey) {
  const struct {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> popped;
  } cases[] = {
      {"nothing", {}, {}},
      {"in-order messages all wait, in arrival order, across keys",
       {"k:a:1", "k:b:2", "k:a:3", "k:a:4"},
       {"a:1", "b:2", "a:3", "a:4"}},
      {"a newer message of a kind replaces the waiting one and takes its own place",
       {"s:a:s1", "t:a:t1", "s:a:s2", "k:a:note", "t:a:t2"},
       {"a:s2", "a:note", "a:t2"}},
      {"status and detail lines are kinds apart", {"s:a:s1", "d:a:d1", "s:a:s2", "d:a:d2"}, {"a:s2", "a:d2"}},
      {"built-in pictures merge too", {"b:a:idle", "t:a:?", "b:a:error"}, {"a:?", "a:error"}},
      {"an error picture still lands after the status line that explains it",
       {"b:a:idle", "s:a:open", "s:a:refused", "b:a:error"},
       {"a:refused", "a:error"}},
      {"keys merge apart", {"t:a:1", "t:b:1", "t:a:2", "s:b:1"}, {"b:1", "a:2", "b:1"}},
      {"a message already taken merges with nothing", {"t:a:1", "-", "t:a:2", "t:a:3"}, {"a:1", "a:3"}},
      {"a newer picture replaces the waiting one", {"p:a:old", "p:a:mid", "p:a:new"}, {"a:new"}},
      {"one picture per key, the longest-waiting key first",
       {"p:a:1", "p:b:1", "p:a:2", "p:c:1", "p:b:2"},
       {"a:2", "b:2", "c:1"}},
      {"kept messages go before waiting pictures", {"p:a:pic", "s:a:status", "t:b:title"},
       {"a:status", "b:title", "a:pic"}},
      {"a built-in picture drops the older camera picture of its key only",
       {"p:a:camera", "p:b:camera", "b:a:idle"},
       {"a:idle", "b:camera"}},
      {"a camera picture after a built-in one still follows it", {"b:a:idle", "p:a:camera"},
       {"a:idle", "a:camera"}},
      {"contexts that differ only in case are different keys", {"p:Key:1", "p:key:2", "t:Key:1", "t:key:2"},
       {"Key:1", "key:2", "Key:1", "key:2"}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    OutgoingQueue queue;
    EXPECT_EQ(Play(queue, testCase.steps), testCase.popped);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Size(), 0u);
  }
}

TEST(OutgoingQueue, ARefusedSenderDisplacesNothingAndOnlyDisplacingIsAsked) {
  // Sender 1 is a superseded worker of key a, sender 2 its current one.
  const struct {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> popped;
    std::vector<std::string> asked;
  } cases[] = {
      {"a late camera picture", {"p:a/2:current", "p:a/1:late"}, {"a:current"}, {"a/1"}},
      {"a late title", {"t:a/2:current", "t:a/1:late"}, {"a:current"}, {"a/1"}},
      {"a late status line", {"s:a/2:current", "s:a/1:late"}, {"a:current"}, {"a/1"}},
      {"a late built-in picture keeps the current camera picture",
       {"p:a/2:camera", "b:a/1:idle"},
       {"a:camera"},
       {"a/1"}},
      {"a late built-in picture keeps the current built-in picture",
       {"b:a/2:error", "b:a/1:idle"},
       {"a:error"},
       {"a/1"}},
      {"the current sender displaces a superseded one's message", {"t:a/1:old", "t:a/2:new"}, {"a:new"}, {"a/2"}},
      {"a sender replaces its own message unasked", {"p:a/1:old", "p:a/1:new"}, {"a:new"}, {}},
      {"nothing to displace: left to the write-time check", {"p:a/1:late", "t:a/1:late"}, {"a:late", "a:late"}, {}},
      {"in-order messages displace nothing", {"k:a/2:x", "k:a/1:y"}, {"a:x", "a:y"}, {}},
      {"other keys are not touched", {"t:b/2:b", "t:a/1:a"}, {"b:b", "a:a"}, {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<std::string> asked;
    const OutgoingQueue::MayDisplace mayDisplace = [&asked](const OutgoingMessage& message) {
      asked.push_back(message.context + "/" + std::to_string(message.sender));
      return message.sender != 1;
    };
    OutgoingQueue queue;
    EXPECT_EQ(Play(queue, testCase.steps, mayDisplace), testCase.popped);
    EXPECT_EQ(asked, testCase.asked);
  }
}

TEST(OutgoingQueue, StaysBoundedByKeysTimesKindsHoweverLongTheHostIsAway) {
  // A host that reads nothing for a long time while 8 keys stream, each with
  // a status line per picture and a title and detail line now and then.
  constexpr int kKeys = 8;
  constexpr int kPictures = 100000;
  OutgoingQueue queue;
  queue.Push(Parse("k:key0:note").message);
  for (int picture = 0; picture < kPictures; ++picture) {
    const std::string key = "key" + std::to_string(picture % kKeys);
    const std::string n = std::to_string(picture);
    queue.Push(Parse("s:" + key + ":status " + n).message);
    queue.Push(Parse("p:" + key + ":picture " + n).message);
    if (picture % 50 < kKeys) queue.Push(Parse("t:" + key + ":title " + n).message);
    if (picture % 70 < kKeys) queue.Push(Parse("d:" + key + ":detail " + n).message);
    ASSERT_LE(queue.Size(), 1u + 4 * kKeys);
  }
  const std::vector<std::string> popped = Play(queue, {});
  ASSERT_EQ(popped.size(), 1u + 4 * kKeys);
  EXPECT_EQ(popped.front(), "key0:note");
  const std::set<std::string> all(popped.begin(), popped.end());
  for (const char* newest : {"key0:status 99992", "key7:status 99999", "key0:picture 99992", "key7:picture 99999",
                             "key0:title 99952", "key7:title 99951", "key0:detail 99960", "key7:detail 99967"}) {
    EXPECT_EQ(all.count(newest), 1u) << newest;
  }
  EXPECT_EQ(popped.back(), "key7:picture 99999");
}

TEST(OutgoingQueue, ClearDropsEverythingAndTheQueueStaysUsable) {
  OutgoingQueue queue;
  for (const char* step : {"k:a:1", "t:a:2", "s:a:3", "p:a:4", "p:b:5"}) queue.Push(Parse(step).message);
  queue.Clear();
  EXPECT_TRUE(queue.Empty());
  EXPECT_FALSE(queue.Pop().has_value());
  EXPECT_EQ(Play(queue, {"t:a:6", "p:a:7", "t:a:8"}), (std::vector<std::string>{"a:8", "a:7"}));
}

}  // namespace
