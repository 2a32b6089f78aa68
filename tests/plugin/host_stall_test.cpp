// The real executable under a host that is busy elsewhere: what it keeps for
// the host while it reads nothing, and what the host sees when it reads again.

#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/host/host_simulator.h"
#include "host_stall.h"
#include "key_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPictureSide = 480;

// Sanitizer runtimes hold freed memory back (ASan's quarantine alone is 256 MB),
// so the process's size says nothing about a backlog under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeTellsBacklog = false;
#else
constexpr bool kResidentSizeTellsBacklog = true;
#endif

std::vector<std::string> MovingPictures() {
  std::vector<std::string> pictures;
  for (int i = 0; i < 30; ++i) pictures.push_back(camera::MakeMovingJpeg(i, kPictureSide, kPictureSide));
  return pictures;
}

std::vector<std::string> Keys(int count) {
  std::vector<std::string> contexts;
  for (int i = 0; i < count; ++i) contexts.push_back("busy-host-key-" + std::to_string(i + 1));
  return contexts;
}

TEST(StalledHost, KeepsNoBacklogAndShowsCurrentPicturesOnceTheHostReadsAgain) {
  const std::vector<std::string> moving = MovingPictures();
  camera::MjpegCameraServer camera([moving](std::uint64_t index) { return moving[index % moving.size()]; }, {});
  HostSimulator host(stall::BusyHost());
  ASSERT_TRUE(host.WaitForRegistration());
  const std::vector<std::string> contexts = Keys(4);
  for (const std::string& context : contexts) host.WillAppear(context, {{"ipcam_url", camera.Url()}});
  ASSERT_TRUE(stall::WaitUntilStreaming(host, contexts, stall::kStreamingPictures, 120s));

  const int pid = host.Plugin().Pid();
  const long before = ProcessStatusField(pid, "VmRSS");
  host.PauseReading();
  // 4 keys at 25 pictures a second: 1,500 pictures that the host never reads.
  std::this_thread::sleep_for(15s);
  const long after = ProcessStatusField(pid, "VmRSS");
  ASSERT_GT(after, 0) << "the plugin ended while the host read nothing";

  // Pictures made from now on are fresh; anything older that reaches the host is stale.
  const std::string quadrants = camera::MakeQuadrantJpeg(kPictureSide, kPictureSide);
  camera.SetPictureSource([quadrants](std::uint64_t) { return quadrants; });
  const std::size_t atResume = host.Messages().size();
  const auto resumedAt = std::chrono::steady_clock::now();
  host.ResumeReading();
  const stall::Recovery recovery = stall::WaitForFreshPictures(host, contexts, atResume, resumedAt, 60s);

  EXPECT_TRUE(recovery.AllFresh(contexts.size())) << recovery.secondsToFresh.size() << " keys fresh";
  // What the socket buffers held, and the newest picture and line of each kind
  // per key: a few dozen messages (the bound is generous), where keeping every
  // picture meant 1,500.
  EXPECT_LT(recovery.staleMessages, 400u);
  if (kResidentSizeTellsBacklog) {
    EXPECT_LT(after - before, 32 * 1024) << "kB grown while the host read nothing";
  }
}

TEST(StalledHost, NothingIsWrittenForAKeyOnceItsDisappearanceIsHandled) {
  camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(kPictureSide, kPictureSide),
                                   camera::MjpegCameraServer::Options::Rate(0));  // unpaced: a busy link
  HostSimulator host(stall::BusyHost());
  ASSERT_TRUE(host.WaitForRegistration());
  host.WillAppear("leaving", {{"ipcam_url", camera.Url()}});
  host.WillAppear("staying", {{"ipcam_url", camera.Url()}});
  ASSERT_TRUE(stall::WaitUntilStreaming(host, {"leaving", "staying"}, stall::kStreamingPictures, 120s));

  host.WillDisappear("leaving");
  // The pong is written after the disappearance was handled.
  ASSERT_TRUE(host.Ping(60s));
  const auto handled = std::chrono::steady_clock::now();
  const std::size_t staying = host.MessagesFor("staying").size();
  ASSERT_TRUE(host.WaitForMessage("staying", keys::IsCameraImage, 60s, static_cast<int>(staying) + 25))
      << "the other key stopped streaming";

  for (const HostMessage& m : host.MessagesFor("leaving")) {
    EXPECT_LT(m.at, handled) << "written after the disappearance: " << keys::Summary({m})[0];
  }
}

}  // namespace
