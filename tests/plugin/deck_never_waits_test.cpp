// The host's event thread never waits: keys that leave in a crowd (a page or
// profile flip), and Connect on a key, leave the deck answering at once, while
// the workers and cameras they leave behind end on their own time.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using camera::MjpegCameraServer;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A test-only name that the preloaded resolver answers after a while.
constexpr char kSlowName[] = "slow-lookup.keycam.test";
constexpr auto kLookup = 4s;
// Well under what a user notices on a key press.
constexpr auto kPromptly = 150ms;

int ThreadCount(int pid) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(folder.c_str());
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

bool WaitForThreadCount(int pid, int count, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (ThreadCount(pid) != count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class DeckNeverWaits : public ::testing::Test {
protected:
  // The plugin, started with names that take a while to look up.
  void Start() {
    host = std::make_unique<HostSimulator>(WithSlowLookups(kLookup));
    ASSERT_TRUE(host->WaitForRegistration());
    // A key that comes and goes first, so that what stays for the whole run
    // (the thread that ends retired workers) is there when the count is taken.
    host->WillAppear("warm-up", {{"ipcam_url", kRefused}});
    ASSERT_TRUE(host->WaitForMessage("warm-up", keys::IsImage, 60s));
    host->WillDisappear("warm-up");
    ASSERT_TRUE(host->Ping(60s));
    std::this_thread::sleep_for(1s);
    threadsAtRest = ThreadCount(host->Plugin().Pid());
    ASSERT_GT(threadsAtRest, 0);
  }

  // How long a key that appears now waits for its first message.
  std::chrono::milliseconds NextKeysFirstAnswer() {
    const std::string context = "next-" + std::to_string(++nextKeys);
    const auto sent = Clock::now();
    host->WillAppear(context, {{"ipcam_url", kRefused}});
    if (!host->WaitForMessage(context, [](const HostMessage&) { return true; }, 60s)) return 60s;
    leftToRemove.push_back(context);
    return std::chrono::duration_cast<std::chrono::milliseconds>(host->MessagesFor(context).front().at - sent);
  }

  void Appear(const std::string& context, const std::string& url) {
    host->WillAppear(context, {{"ipcam_url", url}});
    leftToRemove.push_back(context);
  }

  // Every key goes; then the process comes back to the threads it had at rest.
  void ExpectThreadsBackAtRest() {
    for (const std::string& context : leftToRemove) host->WillDisappear(context);
    leftToRemove.clear();
    EXPECT_TRUE(WaitForThreadCount(host->Plugin().Pid(), threadsAtRest, 60s))
        << ThreadCount(host->Plugin().Pid()) << " threads, " << threadsAtRest << " at rest";
  }

  static constexpr char kRefused[] = "http://127.0.0.1:9/refused";
  std::unique_ptr<HostSimulator> host;
  int threadsAtRest = 0;
  int nextKeys = 0;
  std::vector<std::string> leftToRemove;
};

std::string SlowUrl(int port, int n) {
  return "http://" + std::string(kSlowName) + ":" + std::to_string(port) + "/camera-" + std::to_string(n);
}

}  // namespace

TEST_F(DeckNeverWaits, ACrowdOfKeysThatLeaveAtOnce) {
  struct Case {
    const char* what;
    int keys;
    bool hungInLookup;
  };
  // A standard deck's page of streaming cameras, and cameras whose names hang.
  const Case cases[] = {{"12 keys streaming 12 cameras", 12, false}, {"8 keys whose cameras' names hang", 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start());
    std::vector<std::unique_ptr<MjpegCameraServer>> cameras;
    std::vector<std::string> leaving;
    for (int i = 0; i < c.keys; ++i) {
      cameras.push_back(std::make_unique<MjpegCameraServer>(camera::MakeQuadrantJpeg(160, 120),
                                                            MjpegCameraServer::Options::Rate(10)));
      leaving.push_back("leaving-" + std::to_string(i));
      Appear(leaving.back(), c.hungInLookup ? SlowUrl(cameras.back()->Port(), i) : cameras.back()->Url());
    }
    for (const std::string& context : leaving) {
      if (c.hungInLookup) {
        ASSERT_TRUE(host->WaitForMessage(context, [](const HostMessage& m) { return keys::IsTitle(m, ".."); }, 60s));
      } else {
        ASSERT_TRUE(host->WaitForMessage(context, keys::IsCameraImage, 60s));
      }
    }

    for (const std::string& context : leaving) host->WillDisappear(context);
    leftToRemove.clear();
    const auto waited = NextKeysFirstAnswer();
    std::printf("%s: the next key's first message came %lld ms after they left\n", c.what,
                static_cast<long long>(waited.count()));
    EXPECT_LT(waited, kPromptly);
    ExpectThreadsBackAtRest();
  }
}

TEST_F(DeckNeverWaits, ConnectOnAKey) {
  struct Case {
    const char* what;
    bool shared;
  };
  const Case cases[] = {{"a key alone on a camera whose name hangs", false}, {"a key that shares its camera", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start());
    MjpegCameraServer camera(camera::MakeQuadrantJpeg(160, 120), MjpegCameraServer::Options::Rate(10));
    if (c.shared) {
      Appear("neighbour", camera.Url());
      Appear("key", camera.Url());
      ASSERT_TRUE(host->WaitForMessage("key", keys::IsCameraImage, 60s));
    } else {
      Appear("key", SlowUrl(camera.Port(), 0));
      ASSERT_TRUE(host->WaitForMessage("key", [](const HostMessage& m) { return keys::IsTitle(m, ".."); }, 60s));
    }

    host->SendToPlugin("key", json{{"trigger", true}});
    const auto waited = NextKeysFirstAnswer();
    std::printf("%s: the next key's first message came %lld ms after Connect\n", c.what,
                static_cast<long long>(waited.count()));
    EXPECT_LT(waited, kPromptly);
    ExpectThreadsBackAtRest();
  }
}
