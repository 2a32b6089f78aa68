// How host events drive a key: appearing twice, disappearing, restarts, key
// presses, settings the plugin cannot read, and the end of the connection.

#include "camera_key.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using nlohmann::json;
using camera::MjpegCameraServer;

namespace {

MjpegCameraServer Camera() { return MjpegCameraServer(camera::MakeQuadrantJpeg(160, 120), {}); }

bool IsOpenOf(const HostMessage& m, const std::string& url) { return keys::IsStatus(m, "&#x25B6; Open " + url); }

int CountOpens(const std::vector<HostMessage>& messages, const std::string& url) {
  return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                        [&](const HostMessage& m) { return IsOpenOf(m, url); }));
}

// A program that writes its arguments, one per line, to a file beside it. Its
// name has letters outside any one code page, as a user's files may.
struct ArgumentRecorder {
  ArgumentRecorder() {
    folder = std::filesystem::temp_directory_path() / ("keycam launch " + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    output = (folder / "args.txt").string();
    std::filesystem::remove(output);
    const std::string name = "récord łódź args";
    if (PluginRunsUnderWine()) {
      // The Windows program of the Windows build, writing the same file.
      program = (folder / (name + ".exe")).string();
      const char* windowsRecorder = std::getenv("KEYCAM_TEST_ARGUMENT_RECORDER");
      if (windowsRecorder == nullptr) throw std::runtime_error("KEYCAM_TEST_ARGUMENT_RECORDER is not set");
      std::filesystem::copy_file(windowsRecorder, program, std::filesystem::copy_options::overwrite_existing);
    } else {
      program = (folder / (name + ".sh")).string();
      std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << output
                             << ".part'\nmv '" << output << ".part' '" << output << "'\n";
      chmod(program.c_str(), 0755);
    }
  }
  ~ArgumentRecorder() { std::filesystem::remove_all(folder); }

  bool Ran() const { return std::filesystem::exists(output); }
  bool WaitForRun(std::chrono::milliseconds timeout) const {
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      if (Ran()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return Ran();
  }
  std::string Arguments() const {
    std::stringstream text;
    text << std::ifstream(output).rdbuf();
    return text.str();
  }

  std::filesystem::path folder;
  std::string program;
  std::string output;
};

}  // namespace

TEST_F(CameraKey, ASecondAppearanceRestartsWithTheStoredUrl) {
  auto first = Camera();
  auto second = Camera();
  Appear("key", first.Url());
  ASSERT_TRUE(WaitForCameraImages("key"));
  Appear("key", second.Url());
  ASSERT_TRUE(WaitFor("key", [&](const HostMessage& m) { return IsOpenOf(m, first.Url()); }, 60s, 2));
  ASSERT_TRUE(WaitForStatus("key", "&#x25B6; Streaming... ", 60s, 2));
  EXPECT_EQ(CountOpens(Sent("key"), second.Url()), 0);
  EXPECT_EQ(second.ClientCount(), 0);

  // Without a URL in the event, a second appearance changes nothing.
  const int opens = CountOpens(Sent("key"), first.Url());
  host.WillAppear("key", json::object());
  WaitUntilEventsHandled();
  EXPECT_EQ(CountOpens(Sent("key"), first.Url()), opens);
}

TEST_F(CameraKey, AfterDisappearingAKeyHearsNothingMore) {
  auto camera = Camera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key", 3));
  host.WillDisappear("key");
  WaitUntilEventsHandled();
  const std::size_t sent = CountSent("key");
  EXPECT_TRUE(camera.WaitForClientCount(0, 30s));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(CountSent("key"), sent);
  // The idle picture that the stopping worker sends while it is joined reaches
  // the event thread after the key is gone, so it is never written.
  EXPECT_FALSE(keys::IsIdleImage(Sent("key").back())) << "written after the key disappeared";

  // The key is gone: pressing it launches nothing and a restart starts nothing.
  host.KeyUp("key");
  host.SendToPlugin("key", json{{"trigger", true}});
  WaitUntilEventsHandled();
  EXPECT_EQ(CountSent("key"), sent);
}

TEST_F(CameraKey, ATriggerSwitchesToTheNewUrlAndOnlyATrigger) {
  auto first = Camera();
  auto second = Camera();
  Appear("key", first.Url());
  ASSERT_TRUE(WaitForCameraImages("key"));

  host.SendToPlugin("key", json{{"ipcam_url", second.Url()}});
  WaitUntilEventsHandled();
  const int shown = static_cast<int>(keys::Images(Sent("key")).size());
  ASSERT_TRUE(WaitForCameraImages("key", shown + 3));
  EXPECT_EQ(second.ClientCount(), 0) << "a new URL alone waits for the next start";

  host.SendToPlugin("key", json{{"trigger", true}});
  ASSERT_TRUE(WaitFor("key", [&](const HostMessage& m) { return IsOpenOf(m, second.Url()); }));
  EXPECT_TRUE(second.WaitForClientCount(1, 30s));
  EXPECT_TRUE(first.WaitForClientCount(0, 30s));
}

TEST_F(CameraKey, AWrongUrlAfterAWorkingOneEndsOnTheErrorPicture) {
  // The streaming worker is stopped by the restart and greets its end with the
  // idle picture; that picture must not land after its successor's error.
  const std::string refused = "http://127.0.0.1:9/refused";
  for (int round = 0; round < 3; ++round) {
    const std::string key = "key-" + std::to_string(round);
    auto camera = Camera();
    Appear(key, camera.Url());
    ASSERT_TRUE(WaitForCameraImages(key, 3));
    host.SendToPlugin(key, json{{"ipcam_url", refused}});
    host.SendToPlugin(key, json{{"trigger", true}});
    ASSERT_TRUE(WaitForStatus(key, "&#x26A0; Couldn't open input stream."));
    EXPECT_TRUE(camera.WaitForClientCount(0, 30s));
    WaitUntilEventsHandled();

    const std::vector<std::string> summary = Summary(key);
    const int open = keys::IndexOf(summary, "status:&#x25B6; Open " + refused);
    ASSERT_GE(open, 0);
    // Once the new worker is on, nothing of the old one's shows.
    for (std::size_t i = static_cast<std::size_t>(open); i < summary.size(); ++i) {
      EXPECT_NE(summary[i], "image:camera") << "round " << round << Joined(summary);
      EXPECT_NE(summary[i], "image:idle") << "round " << round << Joined(summary);
    }
    const auto lastImage = std::find_if(summary.rbegin(), summary.rend(),
                                        [](const std::string& line) { return line.rfind("image:", 0) == 0; });
    ASSERT_NE(lastImage, summary.rend());
    EXPECT_EQ(*lastImage, "image:error") << "round " << round << Joined(summary);
  }
}

TEST_F(CameraKey, SixtyQuickRestartsLeaveOneWorkerStreaming) {
  auto camera = Camera();
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key"));
  for (int i = 0; i < 60; ++i) host.SendToPlugin("key", json{{"trigger", true}});
  WaitUntilEventsHandled();
  // Most workers are told to stop before they open anything, and what they
  // sent before their successor started is never written.
  EXPECT_TRUE(camera.WaitForClientCount(1, 60s));
  const int shown = static_cast<int>(keys::Images(Sent("key")).size());
  EXPECT_TRUE(WaitForCameraImages("key", shown + 3));

  host.WillDisappear("key");
  WaitUntilEventsHandled();
  EXPECT_TRUE(camera.WaitForClientCount(0, 30s));
}

TEST_F(CameraKey, ReleasingAKeyLaunchesItsFileAndPressingDoesNot) {
  struct Case {
    const char* what;
    json settings;
    std::string expectedArguments;
  };
  ArgumentRecorder recorder;
  const std::string program = PathForPlugin(recorder.program);
  const Case cases[] = {
      {"quoted parameters", {{"exec_file_text", program}, {"exec_para_text", R"(one "two words" $(touch x);|)"}},
       "one\ntwo words\n$(touch\nx);|\n"},
      {"no parameters", {{"exec_file_text", program}}, ""},
      {"parameters naming non-ASCII files",
       {{"exec_file_text", program}, {"exec_para_text", "Zoë-ok.txt \"Łódź カメラ.txt\""}},
       "Zoë-ok.txt\nŁódź カメラ.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(recorder.output);
    const std::string key = std::string("key ") + c.what;
    host.WillAppear(key, c.settings);
    host.KeyDown(key);
    WaitUntilEventsHandled();
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(recorder.Ran()) << "keyDown launched the file";
    host.KeyUp(key);
    ASSERT_TRUE(recorder.WaitForRun(30s));
    EXPECT_EQ(recorder.Arguments(), c.expectedArguments);
  }
  EXPECT_FALSE(std::filesystem::exists("x")) << "parameters went through a shell";

  // A key without a file launches nothing when released.
  std::filesystem::remove(recorder.output);
  host.WillAppear("plain", json::object());
  host.KeyUp("plain");
  WaitUntilEventsHandled();
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(recorder.Ran());
  EXPECT_TRUE(Sent("plain").empty());
}

namespace {

// The settings page's word on each launch: {"ok": ...} with the reason of a failure.
std::vector<json> LaunchReports(const std::vector<HostMessage>& messages) {
  std::vector<json> reports;
  for (const HostMessage& m : messages) {
    const json payload = m.json.value("payload", json());
    if (m.Event() == "sendToPropertyInspector" && payload.is_object() && payload.contains("launch"))
      reports.push_back(payload["launch"]);
  }
  return reports;
}

}  // namespace

TEST_F(CameraKey, AFileThatCannotBeLaunchedShowsTheAlertAndWhy) {
  const std::string folder = ScratchFolder("keycam launch failures ");
  // Executable but no program: the system refuses to start it.
  const std::string notAProgram = folder + "/not a program";
  if (!PluginRunsUnderWine()) {
    std::ofstream(notAProgram) << "plain text\n";
    chmod(notAProgram.c_str(), 0755);
  }
  struct Case {
    const char* what;
    std::string file;
    bool windowsToo;
  };
  const Case cases[] = {
      {"a program that is not there", PathForPlugin(folder + "/missing viewer"), true},
      {"a file the system cannot start", PathForPlugin(notAProgram), false},
  };
  for (const Case& c : cases) {
    if (!c.windowsToo && PluginRunsUnderWine()) continue;
    SCOPED_TRACE(c.what);
    const std::string key = std::string("key ") + c.what;
    host.WillAppear(key, json{{"exec_file_text", c.file}});
    host.KeyUp(key);
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return m.Event() == "showAlert"; }, 30s));
    const std::string prefix = "Couldn't open " + c.file + ": ";
    ASSERT_TRUE(WaitFor(key, [&](const HostMessage& m) {
      return keys::IsDetail(m) && m.json["payload"]["detail"].get<std::string>().rfind(prefix, 0) == 0;
    }, 30s));
    const std::vector<std::string> details = keys::DetailLines(Sent(key));
    EXPECT_GT(details.back().size(), prefix.size()) << "no reason after the file: " << details.back();
    // The page hears the same reason for the field, and the next release tells again.
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return !LaunchReports({m}).empty(); }, 30s));
    const json failed = LaunchReports(Sent(key)).back();
    EXPECT_EQ(failed, (json{{"ok", false}, {"reason", details.back().substr(prefix.size())}}));
    host.KeyUp(key);
    ASSERT_TRUE(WaitFor(key, [](const HostMessage& m) { return !LaunchReports({m}).empty(); }, 30s, 2));
  }
  std::filesystem::remove_all(folder);

  // A launch that works raises no alert.
  ArgumentRecorder recorder;
  host.WillAppear("works", json{{"exec_file_text", PathForPlugin(recorder.program)}});
  host.KeyUp("works");
  ASSERT_TRUE(recorder.WaitForRun(30s));
  ASSERT_TRUE(WaitFor("works", [](const HostMessage& m) { return !LaunchReports({m}).empty(); }, 30s));
  for (const HostMessage& m : Sent("works")) EXPECT_NE(m.Event(), "showAlert");
  const std::vector<json> worked{json{{"ok", true}}};
  EXPECT_EQ(LaunchReports(Sent("works")), worked);
}

TEST_F(CameraKey, ASettingSentAsANumberChangesNothing) {
  auto camera = Camera();
  // The whole appearance fails: no record, so no worker and no messages.
  Appear("bad", camera.Url(), json{{"zoom", 2}});
  host.SendToPlugin("bad", json{{"trigger", true}});
  WaitUntilEventsHandled();
  EXPECT_TRUE(Sent("bad").empty());
  EXPECT_EQ(camera.ClientCount(), 0);

  // On a streaming key the event fails before its trigger restarts anything.
  Appear("key", camera.Url());
  ASSERT_TRUE(WaitForCameraImages("key"));
  host.SendToPlugin("key", json{{"x", 10}, {"trigger", true}});
  WaitUntilEventsHandled();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(CountOpens(Sent("key"), camera.Url()), 1);
}

TEST_F(CameraKey, TheProcessEndsAtOnceWhenTheHostClosesWhileKeysStream) {
  auto camera = Camera();
  for (int i = 0; i < 8; ++i) Appear("key" + std::to_string(i), camera.Url());
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(WaitForCameraImages("key" + std::to_string(i), 2));

  const auto closed = std::chrono::steady_clock::now();
  host.CloseConnection();
  const auto status = host.Plugin().WaitForExit(30s);
  const auto took = std::chrono::steady_clock::now() - closed;
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 0);
  // Nothing is waited for on the way out; a second leaves room for a loaded machine.
  EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}
