// The plugin folder search and the localizer as the plugin meets them: a real
// executable copied into a folder tree, asking the system for its own path.

#include "fixtures/host/plugin_command.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ProbeResult {
  int status = -1;
  std::vector<std::string> lines;
};

// The probe of this build, or the Windows one when the tests run under Wine.
std::string ProbeProgram() {
  const char* windows = std::getenv("KEYCAM_TEST_SUPPORT_PROBE");
  return windows != nullptr && *windows != '\0' ? windows : SUPPORT_PROBE_PATH;
}

// Runs a copy of the probe placed at executable and collects its output lines.
ProbeResult RunProbe(const fs::path& place, const std::vector<std::string>& arguments, const fs::path& outputFile) {
  const fs::path executable = ProgramFileName(place.string());
  fs::create_directories(executable.parent_path());
  fs::copy_file(ProbeProgram(), executable, fs::copy_options::overwrite_existing);

  std::vector<std::string> args = PluginCommand(executable.string());
  for (const std::string& argument : arguments) args.push_back(PathForPlugin(argument));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ProbeResult result;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::ifstream output(outputFile);
  for (std::string line; std::getline(output, line);) {
    // A Windows program's text output ends its lines with "\r\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(line);
  }
  return result;
}

const char kEnglish[] = R"({"Localization": {"Live view": "Live view"}})";

}  // namespace

TEST(PluginFolderPath, FoundFromTheRunningExecutable) {
  const struct {
    const char* name;
    std::string pluginFolder;  // relative to the temporary folder; empty: none
    std::string executable;    // relative to the temporary folder
  } cases[] = {
      {"directly inside", "Plugins/com.example.camera.sdPlugin", "Plugins/com.example.camera.sdPlugin/keycam"},
      {"in a sub folder", "Plugins/camera.sdPlugin", "Plugins/camera.sdPlugin/bin/x64/keycam"},
      {"nearest wins", "outer.sdPlugin/inner.sdPlugin", "outer.sdPlugin/inner.sdPlugin/keycam"},
      {"spaces in names", "My Plugins/the camera.sdPlugin", "My Plugins/the camera.sdPlugin/bin dir/key cam"},
      // Letters outside any one code page, as in a user's home folder.
      {"non-ASCII letters", "Users/José Łukasz/カメラ.sdPlugin",
       "Users/José Łukasz/カメラ.sdPlugin/keycam"},
      // Far beyond the 260 bytes of the Windows call: POSIX paths are taken whole.
      {"long path", std::string(5, 'd').append(1, '/').append(std::string(200, 'p')) + "/" + std::string(150, 'q') +
                        "/camera.sdPlugin",
       std::string(5, 'd').append(1, '/').append(std::string(200, 'p')) + "/" + std::string(150, 'q') +
           "/camera.sdPlugin/keycam"},
      {"no plugin folder", "", "Plugins/camera/keycam"},
      {"extension case matters", "", "Plugins/camera.SDPLUGIN/keycam"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path folder = temp.Path() / c.pluginFolder;
    if (!c.pluginFolder.empty()) temp.Write(folder / "en.json", kEnglish);

    const ProbeResult result = RunProbe(temp.Path() / c.executable, {"en"}, temp.Path() / "out.txt");
    ASSERT_EQ(result.status, 0);
    ASSERT_EQ(result.lines.size(), 3u);
    const std::string expectedFolder = c.pluginFolder.empty() ? "" : PathForPlugin(folder.string());
    EXPECT_EQ(result.lines[0], expectedFolder);
    EXPECT_EQ(result.lines[1], expectedFolder);
    EXPECT_EQ(result.lines[2], c.pluginFolder.empty() ? "null" : R"({"Live view":"Live view"})");
  }
}

TEST(PluginFolderPath, KeepsTheFirstFindButNotAFailure) {
  TempFolder temp;
  const fs::path found = temp.Path() / "camera.sdPlugin";
  const fs::path moved = temp.Path() / "camera.moved";
  temp.Write(found / "en.json", kEnglish);

  // Found, then the folder is renamed under the running program: the first
  // answer stays.
  ProbeResult result = RunProbe(found / "keycam", {"en", found.string(), moved.string()}, temp.Path() / "out1.txt");
  ASSERT_EQ(result.status, 0);
  ASSERT_EQ(result.lines.size(), 3u);
  EXPECT_EQ(result.lines[0], PathForPlugin(found.string()));
  EXPECT_EQ(result.lines[1], PathForPlugin(found.string()));

  // Not found, then renamed into a plugin folder: the next call searches again.
  if (PluginRunsUnderWine()) {
    GTEST_SKIP() << "Windows reports the path a program was started from even after its folder is renamed, "
                    "so the second search cannot see the new name there";
  }
  result = RunProbe(moved / "keycam", {"en", moved.string(), found.string()}, temp.Path() / "out2.txt");
  ASSERT_EQ(result.status, 0);
  ASSERT_EQ(result.lines.size(), 3u);
  EXPECT_EQ(result.lines[0], "");
  EXPECT_EQ(result.lines[1], PathForPlugin(found.string()));
  EXPECT_EQ(result.lines[2], R"({"Live view":"Live view"})");
}
