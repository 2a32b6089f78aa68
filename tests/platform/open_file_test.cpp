// OpenFile starts real programs: small shell scripts that record how they were
// started. The desktop opener cannot run here, so a stand-in xdg-open on PATH
// records its calls instead.

#include "platform/platform.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// Only a guard against hangs: started programs normally report within milliseconds.
constexpr auto kPatience = std::chrono::seconds(60);

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls for a file until it exists; the content once it does.
std::optional<std::string> WaitForFile(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return ReadFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

Args SplitAtNul(const std::string& text) {
  Args parts;
  std::string current;
  for (const char c : text) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

void MakeExecutable(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace);
}

// A script that writes its working directory and argv (argv[0] first), each
// ended by a NUL, to record; then creates record + ".done". Shell built-ins
// only, so it runs whatever PATH holds.
fs::path WriteRecorder(const TempFolder& temp, const fs::path& relative, const fs::path& record) {
  const fs::path done = record.string() + ".done";
  const fs::path script = temp.Write(relative,
                                     "#!/bin/sh\n"
                                     "printf '%s\\0' \"$PWD\" \"$0\" \"$@\" > " + ShellQuote(record.string()) + "\n"
                                     ": > " + ShellQuote(done.string()) + "\n");
  MakeExecutable(script);
  return script;
}

// The pids of the processes whose parent is this one, zombies included.
std::vector<int> ChildrenOfThisProcess() {
  std::vector<int> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFile(entry.path() / "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int parent = 0;
    fields >> state >> parent;
    if (parent == getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

class OpenFileTest : public ::testing::Test {
protected:
  TempFolder temp;
  fs::path record = temp.Path() / "record";

  // The recorded argv (working directory removed) once the program has run.
  std::optional<Args> WaitForRecord() {
    if (!WaitForFile(record.string() + ".done")) return std::nullopt;
    Args recorded = SplitAtNul(ReadFile(record));
    if (recorded.empty()) return std::nullopt;
    recordedDirectory = recorded.front();
    recorded.erase(recorded.begin());
    return recorded;
  }

  std::string recordedDirectory;
};

}  // namespace

TEST_F(OpenFileTest, StartsExecutablesWithSplitParameters) {
  const struct {
    const char* name;
    const char* script;  // relative to the temporary folder
    const char* parameters;
    Args expected;  // after argv[0]
  } cases[] = {
      {"no parameters", "tool.sh", "", {}},
      {"quoted parameters", "tool.sh", R"(--title "Front door" -v)", {"--title", "Front door", "-v"}},
      {"escaped quotes", "tool.sh", R"("say \"hi\"" C:\dir\ x)", {R"(say "hi")", R"(C:\dir\)", "x"}},
      {"path with spaces", "My Tools/open camera.sh", R"(a "b c")", {"a", "b c"}},
      {"quote in the path", "it's here/tool.sh", "x", {"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    fs::remove(record.string() + ".done");
    const fs::path script = WriteRecorder(temp, c.script, record);

    OpenFile(script.string(), c.parameters);

    const std::optional<Args> recorded = WaitForRecord();
    ASSERT_TRUE(recorded.has_value());
    Args expected{script.string()};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(*recorded, expected);
    // Started in the caller's current directory.
    EXPECT_EQ(recordedDirectory, fs::current_path().string());
  }
}

TEST_F(OpenFileTest, ShellMetacharactersArePassedLiterally) {
  const fs::path trap = temp.Path() / "trap";
  const std::string t = trap.string();
  const std::string parameters = "\"$(touch " + t + "1)\" ; touch " + t + "2 | touch " + t + "3 && `touch " + t +
                                 "4` > " + t + "5 * ~ $HOME &";
  const fs::path script = WriteRecorder(temp, "tool.sh", record);

  OpenFile(script.string(), parameters);

  const std::optional<Args> recorded = WaitForRecord();
  ASSERT_TRUE(recorded.has_value());
  const Args expected{script.string(), "$(touch " + t + "1)", ";", "touch", t + "2", "|", "touch", t + "3", "&&",
                      "`touch", t + "4`", ">", t + "5", "*", "~", "$HOME", "&"};
  EXPECT_EQ(*recorded, expected);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_FALSE(fs::exists(t + std::to_string(i))) << "a shell ran: " << t << i;
  }
}

TEST_F(OpenFileTest, ReturnsAtOnceAndLeavesNoChild) {
  const fs::path started = temp.Path() / "started";
  const fs::path release = temp.Path() / "release";
  const fs::path finished = temp.Path() / "finished";
  // Runs until released (or, should the test die, for a minute at most).
  const fs::path script = temp.Write("wait.sh", "#!/bin/sh\n"
                                                "echo $PPID > " + ShellQuote(started.string()) + "\n"
                                                "i=0\n"
                                                "while [ ! -e " + ShellQuote(release.string()) + " ] && [ $i -lt 1200 ]; do\n"
                                                "  sleep 0.05; i=$((i + 1))\n"
                                                "done\n"
                                                ": > " + ShellQuote(finished.string()) + "\n");
  MakeExecutable(script);

  // A launcher that waited for the program would hang here.
  OpenFile(script.string(), "");

  const std::optional<std::string> parent = WaitForFile(started);
  ASSERT_TRUE(parent.has_value());
  EXPECT_NE(std::atoi(parent->c_str()), getpid()) << "the program is still our child";
  EXPECT_TRUE(ChildrenOfThisProcess().empty()) << "a helper process or zombie was left behind";

  temp.Write("release", "");
  ASSERT_TRUE(WaitForFile(finished).has_value());
}

class DesktopOpenerTest : public OpenFileTest {
protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    // The stand-in comes first, so the system's own opener is never reached.
    WriteRecorder(temp, "bin/xdg-open", record);
    WriteRecorder(temp, "bin/keycam-test-viewer", record);
    setenv("PATH", ((temp.Path() / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

  std::string savedPath;
};

TEST_F(DesktopOpenerTest, HandsAnythingButAProgramToTheOpener) {
  const fs::path document = temp.Write("My Documents/notes.txt", "notes");
  const fs::path script = temp.Write("not executable.sh", "#!/bin/sh\n: > should-not-run\n");
  fs::create_directories(temp.Path() / "a folder");

  const struct {
    const char* name;
    std::string file;
    const char* parameters;
    Args expected;  // argv of the started program
  } cases[] = {
      {"document, parameters dropped", document.string(), "--page 2", {"xdg-open", document.string()}},
      {"script without execute permission", script.string(), "x", {"xdg-open", script.string()}},
      {"folder", (temp.Path() / "a folder").string(), "", {"xdg-open", (temp.Path() / "a folder").string()}},
      {"URL", "http://127.0.0.1:8554/live?x=1&y=2", "", {"xdg-open", "http://127.0.0.1:8554/live?x=1&y=2"}},
      {"mail URL", "mailto:someone@example.invalid", "", {"xdg-open", "mailto:someone@example.invalid"}},
      {"bare program name on PATH", "keycam-test-viewer", R"(one "two three")",
       {"keycam-test-viewer", "one", "two three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    fs::remove(record.string() + ".done");

    EXPECT_EQ(OpenFile(c.file, c.parameters), "");

    const std::optional<Args> recorded = WaitForRecord();
    ASSERT_TRUE(recorded.has_value());
    // The stand-in opener sees itself by its full path; only its name matters.
    Args got = *recorded;
    got[0] = fs::path(got[0]).filename().string();
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(DesktopOpenerTest, NothingHappensWithoutAFileAndTheReasonSaysWhy) {
  const fs::path notAProgram = temp.Write("not a program", "plain text\n");
  MakeExecutable(notAProgram);
  const struct {
    const char* name;
    std::string file;
    const char* parameters;
    std::string reason;
  } cases[] = {
      {"no file", "", "", ""},
      {"no file but parameters", "", "--anything", ""},
      {"missing program", (temp.Path() / "missing.sh").string(), "a b", "No such file or directory"},
      {"missing document", (temp.Path() / "missing folder" / "document.txt").string(), "",
       "No such file or directory"},
      {"bare name on no path", "no-such-program-anywhere", "x", "No such file or directory"},
      {"executable that no system starts", notAProgram.string(), "", "Exec format error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OpenFile(c.file, c.parameters), c.reason);
  }

  // Then one real document: once its opener has run, any earlier launch would
  // have shown up as well.
  const fs::path document = temp.Write("document.txt", "text");
  OpenFile(document.string(), "");
  const std::optional<Args> recorded = WaitForRecord();
  ASSERT_TRUE(recorded.has_value());
  ASSERT_EQ(recorded->size(), 2u);
  EXPECT_EQ(fs::path(recorded->at(0)).filename(), "xdg-open");
  EXPECT_EQ(recorded->at(1), document.string());
  EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

TEST_F(OpenFileTest, WithoutADesktopOpenerDocumentsOpenNothingAndSaySo) {
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  fs::create_directories(temp.Path() / "empty");
  setenv("PATH", (temp.Path() / "empty").c_str(), 1);

  const fs::path document = temp.Write("document.txt", "text");
  const std::string forDocument = OpenFile(document.string(), "");
  const std::string forUrl = OpenFile("http://127.0.0.1:8554/live", "");
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_NE(forDocument.find("xdg-open"), std::string::npos) << forDocument;
  EXPECT_EQ(forUrl, forDocument);
  EXPECT_TRUE(ChildrenOfThisProcess().empty());
}
