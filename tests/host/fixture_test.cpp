// The fixtures every end-to-end test stands on: a wrong exit status or a missed
// sanitizer report here would hide faults everywhere else.

#include "fixtures/host/child_process.h"
#include "fixtures/host/host_simulator.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ChildProcess, ReportsStatusAndOutput) {
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> env;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"exit status and both streams", "echo out; echo err >&2; exit 3", {}, 3, "out\n", "err\n"},
      {"killed by a signal", "kill -SEGV $$", {}, 128 + 11, "", ""},
      {"environment added", "printf %s \"$KEYCAM_PROBE\"", {"KEYCAM_PROBE=set"}, 0, "set", ""},
      {"environment replaced", "printf %s \"$HOME\"", {"HOME=/nowhere"}, 0, "/nowhere", ""},
      {"large output", "head -c 300000 /dev/zero | tr '\\0' x", {}, 0, std::string(300000, 'x'), ""},
      {"no input", "cat", {}, 0, "", ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ChildProcess child({"/bin/sh", "-c", testCase.script}, testCase.env);
    const auto status = child.WaitForExit(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, testCase.status);
    EXPECT_EQ(child.Stdout(), testCase.out);
    EXPECT_EQ(child.Stderr(), testCase.err);
    EXPECT_FALSE(child.Running());
  }
}

TEST(ChildProcess, KillEndsAHangingProgram) {
  ChildProcess child({"sleep", "600"});
  EXPECT_FALSE(child.WaitForExit(50ms).has_value());
  EXPECT_TRUE(child.Running());
  child.Kill();
  const auto status = child.WaitForExit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 128 + 9);
}

TEST(ChildProcess, WaitsForOutputWhileRunning) {
  ChildProcess child({"/bin/sh", "-c", "echo ready; exec sleep 600"});
  EXPECT_TRUE(child.WaitForStdout("ready", 30s));
  EXPECT_TRUE(child.Running());
}  // the destructor kills it

TEST(ChildProcess, InheritsOnlyItsStandardStreams) {
  int held[2];
  ASSERT_EQ(pipe(held), 0);  // as the sockets of a test's cameras and host
  ChildProcess child({"ls", "/proc/self/fd"});
  ASSERT_TRUE(child.WaitForExit(30s).has_value());
  close(held[0]);
  close(held[1]);
  // ls itself holds the folder it lists open, as the lowest free descriptor.
  EXPECT_EQ(child.Stdout(), "0\n1\n2\n3\n");
}

TEST(ChildProcess, RefusesAProgramThatDoesNotExist) {
  EXPECT_THROW(ChildProcess({"/nonexistent/keycam"}), std::runtime_error);
}

// A stand-in plugin that connects to nothing and only writes a report.
class FakePlugin {
public:
  explicit FakePlugin(const std::string& stderrText) {
    char pattern[] = "/tmp/keycam-fake-plugin-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    path = pattern;
    std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' '" << stderrText << "' >&2\n";
    chmod(path.c_str(), 0700);
  }
  ~FakePlugin() { std::remove(path.c_str()); }

  std::string path;
};

TEST(HostSimulator, FailsTheTestOnSanitizerReports) {
  const struct {
    const char* name;
    std::string report;
    bool flagged;
  } cases[] = {
      {"address", "==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1", true},
      {"thread", "WARNING: ThreadSanitizer: data race (pid=1)", true},
      {"undefined", "crop.cpp:10:5: runtime error: signed integer overflow", true},
      {"ordinary diagnostics", "Couldn't open input stream.", false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    FakePlugin fake(testCase.report);
    HostSimulator::Options options;
    options.executable = fake.path;
    auto runHost = [&options] {
      HostSimulator host(options);
      host.Plugin().WaitForExit(30s);
    };
    if (testCase.flagged) {
      EXPECT_NONFATAL_FAILURE(runHost(), "sanitizer report");
    } else {
      runHost();
    }
  }
}

}  // namespace
