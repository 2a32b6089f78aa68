// The executables the packages ship. PluginRun runs wherever the test's
// launcher puts keycam: the development build directly, the Linux package's
// keycam in a folder that holds nothing but glibc (chroot_launcher), and
// keycam.exe under Wine. LinuxPackageExecutable reads what the Linux
// package's keycam asks of the system it runs on.

#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "fixtures/camera/https_camera.h"
#include "fixtures/camera/picture_checks.h"
#include "fixtures/camera/rtsp_camera.h"
#include "fixtures/host/child_process.h"
#include "fixtures/host/host_simulator.h"
#include "key_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// JPEG at key size, and H.264 before it, move flat colours a little.
constexpr double kTolerance = 45;

// One key: its camera and crop, and the colour that crop shows of the quadrant picture.
struct Key {
  std::string name;
  std::string url;
  const char* x;
  const char* y;
  camera::Quadrant shows;
};

bool ShowsOnly(const HostMessage& message, const camera::Rgb& colour) {
  if (!keys::IsCameraImage(message)) return false;
  const auto picture = camera::DecodeImageDataUrl(message.json["payload"]["image"].get<std::string>());
  if (!picture || picture->width != 72 || picture->height != 72) return false;
  for (const camera::Rgb& seen : camera::SampleQuadrants(*picture))
    if (camera::ColourDistance(seen, colour) > kTolerance) return false;
  return true;
}

// The simulated host with keycam started under the test's launcher, or
// nothing when that launcher cannot run here.
class PluginRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("KEYCAM_CHROOT_ROOT") != nullptr && geteuid() != 0)
      GTEST_SKIP() << "the glibc-only chroot needs root (CI runs as root)";
    host = std::make_unique<HostSimulator>();
    ASSERT_TRUE(host->WaitForRegistration(60s)) << host->Plugin().Stderr();
  }

  // Every key streams 72 x 72 pictures of its own crop window; then the host
  // closes and keycam ends with status 0.
  void StreamThenClose(const std::vector<Key>& keys) {
    for (const Key& key : keys) host->WillAppear(key.name, json{{"ipcam_url", key.url}, {"zoom", "2"}, {"x", key.x}, {"y", key.y}});
    for (const Key& key : keys) {
      SCOPED_TRACE(key.name);
      const camera::Rgb colour = camera::kQuadrantColours[key.shows];
      EXPECT_TRUE(host->WaitForMessage(key.name, [&](const HostMessage& m) { return ShowsOnly(m, colour); }, 60s, 3))
          << [&] {
               std::string lines;
               for (const std::string& line : keys::Summary(host->MessagesFor(key.name))) lines += "\n  " + line;
               return lines + "\nkeycam's standard error:\n" + host->Plugin().Stderr();
             }();
    }
    host->CloseConnection();
    const auto status = host->Plugin().WaitForExit(30s);
    ASSERT_TRUE(status.has_value()) << "keycam still runs after the host closed";
    EXPECT_EQ(*status, 0) << host->Plugin().Stderr();
  }

  std::unique_ptr<HostSimulator> host;
};

TEST_F(PluginRun, RegistersStreamsRtspAndMjpegCamerasWithTheirCropAndEndsWithTheHost) {
  camera::MjpegCameraServer mjpeg(camera::MakeQuadrantJpeg(320, 240), {});
  camera::RtspCamera rtsp;
  StreamThenClose({
      {"mjpeg top left", mjpeg.Url(), "-100", "-100", camera::kTopLeft},
      {"mjpeg bottom right", mjpeg.Url(), "100", "100", camera::kBottomRight},
      {"rtsp top right", rtsp.Url(), "100", "-100", camera::kTopRight},
      {"rtsp bottom left", rtsp.Url(), "-100", "100", camera::kBottomLeft},
  });
}

// Cameras ship with certificates that sign themselves; keycam accepts them as
// FFmpeg does by default, without verifying the certificate.
TEST_F(PluginRun, StreamsAnHttpsCameraWithASelfSignedCertificate) {
  camera::HttpsCamera https(camera::MakeQuadrantJpeg(320, 240), {});
  StreamThenClose({{"https", https.Url(), "100", "100", camera::kBottomRight}});
  EXPECT_GE(https.Handshakes(), 1);
}

// The text a program writes to its standard output; fails the test when it
// does not end with status 0.
std::string Output(const std::vector<std::string>& command) {
  ChildProcess program(command);
  const auto status = program.WaitForExit(60s);
  EXPECT_TRUE(status.has_value() && *status == 0) << command[0] << ": " << program.Stderr();
  return program.Stdout();
}

// "2.35" -> {2, 35}
std::pair<int, int> Version(const std::string& text) {
  const std::size_t dot = text.find('.');
  const std::size_t minorEnd = text.find('.', dot + 1);
  return {std::stoi(text.substr(0, dot)), std::stoi(text.substr(dot + 1, minorEnd - dot - 1))};
}

TEST(LinuxPackageExecutable, NeedsOnlyGlibcUpToVersion2_35) {
  const char* executable = std::getenv("KEYCAM_LINUX_PACKAGE_KEYCAM");
  if (executable == nullptr) GTEST_SKIP() << "no Linux package (scripts/package.sh)";

  // The libraries it names: glibc's own, which every Linux system has.
  const std::set<std::string> glibc{"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libpthread.so.0", "libdl.so.2",
                                    "librt.so.1"};
  const std::string headers = Output({"objdump", "-p", executable});
  const std::regex needed(R"(NEEDED\s+(\S+))");
  std::set<std::string> named;
  for (auto m = std::sregex_iterator(headers.begin(), headers.end(), needed); m != std::sregex_iterator(); ++m)
    named.insert((*m)[1]);
  EXPECT_TRUE(named.count("libc.so.6")) << headers;
  for (const std::string& library : named) EXPECT_TRUE(glibc.count(library)) << executable << " needs " << library;

  // Its newest glibc symbol version: Ubuntu 22.04 has glibc 2.35.
  const std::string symbols = Output({"objdump", "-T", executable});
  const std::regex version(R"(\(GLIBC_([0-9]+\.[0-9]+(\.[0-9]+)?)\)\s+(\S+))");
  std::pair<int, int> newest{0, 0};
  std::string newestText;
  for (auto m = std::sregex_iterator(symbols.begin(), symbols.end(), version); m != std::sregex_iterator(); ++m) {
    const auto v = Version((*m)[1]);
    EXPECT_LE(v, std::make_pair(2, 35)) << (*m)[3] << " needs GLIBC_" << (*m)[1];
    if (v > newest) {
      newest = v;
      newestText = (*m)[1];
    }
  }
  EXPECT_NE(newestText, "") << symbols.substr(0, 2000);
  RecordProperty("newest_glibc_version", newestText);
  std::printf("newest glibc symbol version: %s\n", newestText.c_str());
}

}  // namespace
