#pragma once

// End-to-end tests of the camera action: the real executable, started by the
// simulated host, streaming from real cameras on loopback.

#include "fixtures/host/host_simulator.h"
#include "key_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <thread>

// The plugin with the test resolver preloaded (Linux only): the test-only name
// "slow-lookup.keycam.test" takes lookup to look up, then resolves to
// 127.0.0.1, or, when fails, does not resolve at all.
inline HostSimulator::Options WithSlowLookups(std::chrono::milliseconds lookup, bool fails = false) {
  HostSimulator::Options options;
  options.env = {"LD_PRELOAD=" KEYCAM_SLOW_LOOKUP_SHIM, "KEYCAM_SLOW_LOOKUP_MS=" + std::to_string(lookup.count())};
  if (fails) options.env.push_back("KEYCAM_SLOW_LOOKUP_FAILS=1");
  // The sanitizer runtime would otherwise insist on being loaded first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                        "verify_asan_link_order=0");
  return options;
}

class CameraKey : public ::testing::Test {
protected:
  CameraKey() = default;
  explicit CameraKey(HostSimulator::Options options) : host(std::move(options)) {}

  void SetUp() override { ASSERT_TRUE(host.WaitForRegistration()); }

  void Appear(const std::string& context, const std::string& url, nlohmann::json settings = nlohmann::json::object()) {
    settings["ipcam_url"] = url;
    host.WillAppear(context, settings);
  }

  bool WaitFor(const std::string& context, const std::function<bool(const HostMessage&)>& matches,
               std::chrono::milliseconds timeout = 60s, int count = 1) {
    return host.WaitForMessage(context, matches, timeout, count);
  }
  bool WaitForStatus(const std::string& context, const std::string& state, std::chrono::milliseconds timeout = 60s,
                     int count = 1) {
    return WaitFor(context, [&](const HostMessage& m) { return keys::IsStatus(m, state); }, timeout, count);
  }
  bool WaitForCameraImages(const std::string& context, int count = 1, std::chrono::milliseconds timeout = 60s) {
    return WaitFor(context, keys::IsCameraImage, timeout, count);
  }

  std::vector<HostMessage> Sent(const std::string& context) { return host.MessagesFor(context); }
  std::vector<std::string> Summary(const std::string& context) { return keys::Summary(Sent(context)); }
  std::size_t CountSent(const std::string& context) { return Sent(context).size(); }

  // Every event sent before this has been handled once a fresh key's
  // appearance has been answered: the plugin handles events one at a time.
  // A refused address makes the probe key answer quickly. The answer is a
  // picture, idle or error: when the host is slow to read, the error picture
  // that follows at once may take the waiting idle one's place.
  void WaitUntilEventsHandled() {
    const std::string probe = "probe-" + std::to_string(++probes);
    Appear(probe, "http://127.0.0.1:9/refused");
    EXPECT_TRUE(WaitFor(probe, keys::IsImage));
  }

  HostSimulator host;
  int probes = 0;
};

// A folder of its own for this test process under the system's temporary folder.
inline std::string ScratchFolder(const std::string& prefix) {
  const auto folder = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return folder.string();
}

// A folder for this test process's generated media.
inline std::string MediaFolder() { return ScratchFolder("keycam-media-"); }

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "\n  " + line;
  return out;
}
