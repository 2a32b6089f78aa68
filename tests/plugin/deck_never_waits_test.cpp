// The host's event thread never waits: keys that leave in a crowd (a page or
// profile flip), Connect on a key, and a key that launches a slow program
// leave the deck answering at once, while the workers and cameras they leave
// behind end on their own time and leave nothing behind.

#include "camera_key.h"
#include "process_usage.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"

#include <algorithm>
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
// Less than what ten ended workers' stacks would take.
constexpr long kKeptStacksTell = 80;

class DeckNeverWaits : public ::testing::Test {
protected:
  // The plugin, by default started with names that take a while to look up.
  void Start(HostSimulator::Options options = WithSlowLookups(kLookup)) {
    host = std::make_unique<HostSimulator>(std::move(options));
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

namespace {

// The plugin with program starts that take a while (Linux only).
HostSimulator::Options WithSlowLaunches(std::chrono::milliseconds start) {
  HostSimulator::Options options;
  options.env = {"LD_PRELOAD=" KEYCAM_SLOW_EXEC_SHIM, "KEYCAM_SLOW_EXEC_MS=" + std::to_string(start.count())};
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
  return options;
}

bool IsLaunchReport(const HostMessage& m, bool ok) {
  const json payload = m.json.value("payload", json());
  return m.Event() == "sendToPropertyInspector" && payload.is_object() && payload.contains("launch") &&
         payload["launch"].value("ok", !ok) == ok;
}

}  // namespace

TEST_F(DeckNeverWaits, AKeyThatLaunchesAProgramSlowToStart) {
  ASSERT_NO_FATAL_FAILURE(Start(WithSlowLaunches(4s)));
  host->WillAppear("launcher", {{"exec_file_text", "/bin/true"}});
  leftToRemove.push_back("launcher");
  host->KeyUp("launcher");
  const auto waited = NextKeysFirstAnswer();
  std::printf("the next key's first message came %lld ms after a release that launches\n",
              static_cast<long long>(waited.count()));
  EXPECT_LT(waited, kPromptly);
  // The launch goes through all the same, and is told once it has.
  EXPECT_TRUE(host->WaitForMessage("launcher", [](const HostMessage& m) { return IsLaunchReport(m, true); }, 60s));
  ExpectThreadsBackAtRest();
}

TEST_F(DeckNeverWaits, ThirtyConnectsOnAStreamingKeyLeaveNothingBehind) {
  // One malloc arena: the address space then shows threads' stacks, not the
  // arenas that malloc reserves, 64 MiB at a time, for threads that contend.
  HostSimulator::Options options = WithSlowLookups(kLookup);
  options.env.push_back("MALLOC_ARENA_MAX=1");
  ASSERT_NO_FATAL_FAILURE(Start(std::move(options)));
  MjpegCameraServer camera(camera::MakeQuadrantJpeg(160, 120), MjpegCameraServer::Options::Rate(10));
  Appear("key", camera.Url());
  const auto pictures = [&] {
    const auto sent = host->MessagesFor("key");
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), keys::IsCameraImage));
  };
  ASSERT_TRUE(host->WaitForMessage("key", keys::IsCameraImage, 60s, 3));
  const auto connect = [&](int times) {
    for (int i = 0; i < times; ++i) {
      host->SendToPlugin("key", json{{"trigger", true}});
      // Each new worker streams before the next Connect.
      if (!host->WaitForMessage("key", keys::IsCameraImage, 60s, pictures() + 1)) return false;
    }
    return true;
  };
  // The allocators settle first: malloc's arenas for the threads that come
  // and go, and the stacks kept for reuse.
  ASSERT_TRUE(connect(10));
  const int pid = host->Plugin().Pid();
  std::this_thread::sleep_for(1s);  // the last ended worker is joined
  const int threadsStreaming = ThreadCount(pid);
  const long spaceStreaming = AddressSpaceMiB(pid);

  ASSERT_TRUE(connect(30));
  EXPECT_TRUE(WaitForThreadCount(pid, threadsStreaming, 60s))
      << ThreadCount(pid) << " threads, " << threadsStreaming << " while streaming before";
  const long spaceAfter = AddressSpaceMiB(pid);
  std::printf("address space: %ld MiB streaming, %ld MiB after 30 Connects; threads %d, then %d\n", spaceStreaming,
              spaceAfter, threadsStreaming, ThreadCount(pid));
  // A worker's thread kept after its end keeps its stack: 8 MiB each.
  EXPECT_LT(spaceAfter - spaceStreaming, kKeptStacksTell);
  // And the key streams on.
  EXPECT_TRUE(host->WaitForMessage("key", keys::IsCameraImage, 60s, pictures() + 3));
  ExpectThreadsBackAtRest();
}
