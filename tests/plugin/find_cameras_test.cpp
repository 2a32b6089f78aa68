// Finding cameras, through the executable, inside network namespaces of the
// test's own: two cameras on two interfaces, the deck's default route leading
// to one only, and beside them a printer and a device that answers garbage.

#include "fixtures/camera/onvif_camera.h"
#include "fixtures/host/host_simulator.h"
#include "fixtures/network/test_network.h"
#include "key_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using camera::OnvifCamera;

bool IsFound(const HostMessage& m, bool searching) {
  if (m.Event() != "sendToPropertyInspector") return false;
  const auto& payload = m.json["payload"];
  return payload.contains("found_cameras") && payload["found_cameras"]["searching"] == searching;
}

OnvifCamera::Options Answering(const TestNetwork& network, int subnet, const std::string& as, const std::string& name) {
  OnvifCamera::Options options;
  options.netns = network.CameraNamespace(subnet);
  options.bind = network.CameraAddress(subnet);
  options.discovery = as;
  options.name = name;
  options.hardware = "KC-" + std::to_string(subnet);
  options.endpoint = "urn:uuid:6b1a1e10-0000-4000-8000-" + as + std::to_string(subnet);
  options.profiles = {{"main_0", "mainStream", 640, 480, "H264", "rtsp://" + options.bind + ":554/cam"}};
  return options;
}

// Under Wine the interface list comes from the Wine prefix's own services,
// which run where its wineserver was started: the shared prefix's outside the
// namespaces. So keycam.exe gets a prefix of its own here, hard-linked from
// the shared one (its registry copied, which Wine rewrites), whose wineserver
// starts inside the deck's namespace with keycam.exe; ended and removed after.
class WinePrefixInDeck {
public:
  WinePrefixInDeck() {
    const char* launcher = std::getenv("KEYCAM_TEST_LAUNCHER");
    const char* shared = std::getenv("WINEPREFIX");
    if (launcher == nullptr || shared == nullptr) return;
    namespace fs = std::filesystem;
    folder = fs::temp_directory_path() / ("keycam-wine-deck-" + std::to_string(getpid()));
    fs::remove_all(folder);
    // Its drive links (dosdevices/z: is /) stay links: nothing outside the prefix is copied.
    fs::copy(shared, folder,
             fs::copy_options::recursive | fs::copy_options::create_hard_links | fs::copy_options::copy_symlinks);
    for (const char* registry : {"system.reg", "user.reg", "userdef.reg"}) {
      // A prefix without them is booted again, inside the namespace, and finds no interface.
      if (!fs::exists(fs::path(shared) / registry))
        throw std::runtime_error(std::string("the shared Wine prefix has no ") + registry + " on disk yet");
      fs::remove(folder / registry);
      fs::copy_file(fs::path(shared) / registry, folder / registry);
    }
    server = fs::path(std::getenv("KEYCAM_TEST_WINESERVER") ? std::getenv("KEYCAM_TEST_WINESERVER") : "wineserver");
  }
  ~WinePrefixInDeck() {
    if (folder.empty()) return;
    ChildProcess stop({server.string(), "-k"}, Env());
    stop.WaitForExit(30s);
    std::filesystem::remove_all(folder);
  }
  std::vector<std::string> Env() const {
    if (folder.empty()) return {};
    return {"WINEPREFIX=" + folder.string()};
  }

private:
  std::filesystem::path folder;
  std::filesystem::path server;
};

TEST(FindCameras, FindsTheCamerasOnEveryInterfaceAndNothingElse) {
  if (!TestNetwork::Possible()) GTEST_SKIP() << "needs root and the ip program for its network namespaces";
  TestNetwork network(2);
  OnvifCamera first(Answering(network, 0, "camera", "Garden%20Cam"));
  OnvifCamera second(Answering(network, 1, "camera", "Door"));
  OnvifCamera printer(Answering(network, 0, "printer", "Printer"));
  OnvifCamera garbage(Answering(network, 1, "garbage", "Garbage"));

  WinePrefixInDeck winePrefix;
  network.EnterDeck();
  HostSimulator::Options hostOptions;
  hostOptions.env = winePrefix.Env();
  HostSimulator host(hostOptions);
  ASSERT_TRUE(host.WaitForRegistration());
  host.WillAppear("asks", nlohmann::json::object());
  host.WillAppear("joins", nlohmann::json::object());
  host.SendToPlugin("asks", {{"find_cameras", true}});
  host.SendToPlugin("joins", {{"find_cameras", true}});

  for (const char* key : {"asks", "joins"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(host.WaitForMessage(key, [](const HostMessage& m) { return IsFound(m, false); }, 90s))
        << first.Log() << second.Log();
  }
  HostMessage last;
  for (const HostMessage& m : host.MessagesFor("asks"))
    if (IsFound(m, false)) last = m;
  const auto& cameras = last.json["payload"]["found_cameras"]["cameras"];
  std::set<std::string> found;
  for (const auto& camera : cameras) found.insert(camera.dump());
  const std::set<std::string> expected = {
      nlohmann::json{{"address", "onvif://" + network.CameraAddress(0) + ":" + std::to_string(first.Port())},
                     {"name", "Garden Cam"},
                     {"hardware", "KC-0"}}
          .dump(),
      nlohmann::json{{"address", "onvif://" + network.CameraAddress(1) + ":" + std::to_string(second.Port())},
                     {"name", "Door"},
                     {"hardware", "KC-1"}}
          .dump(),
  };
  EXPECT_EQ(found, expected) << cameras.dump(2);
  // Cameras are told of as they answer, before the search ends.
  EXPECT_TRUE(host.WaitForMessage("asks", [](const HostMessage& m) { return IsFound(m, true); }, 1s));
  // The second request joined the first search: each probe went out once on each interface, twice.
  EXPECT_EQ(first.Probes(), 4) << first.Log();
  EXPECT_EQ(second.Probes(), 4) << second.Log();
  // The plugin is well after the garbage.
  EXPECT_TRUE(host.Ping());
}

}  // namespace
