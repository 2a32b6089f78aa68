// The start-up checks, run on the real executable, and the host language.

#include "fixtures/host/child_process.h"
#include "fixtures/host/host_simulator.h"
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A loopback port that refuses connections: bound, so nobody else takes it, but never listening.
class RefusingPort {
public:
  // sin_port stays zero from the value-initialisation, so bind lets the kernel pick a free
  // loopback port and getsockname reads back which one it chose. The socket never calls listen, so
  // a connection to that port is refused.
  RefusingPort() : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      // On failure number stays 0, and the cases built on "PORT" then run against port zero.
      ADD_FAILURE() << "no loopback port to refuse on";
      return;
    }
    number = ntohs(address.sin_port);
  }
  // Closing the socket only at destruction keeps the port reserved for the whole test, so no other
  // process can start listening on it between cases.
  ~RefusingPort() {
    if (fd >= 0) {
      close(fd);
    }
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::string Text() const { return std::to_string(number); }

private:
  int fd;
  int number = 0;
};

// A well-formed host description that gives a language, used wherever a case needs a valid -info
// value.
constexpr char kInfo[] = R"({"application":{"language":"en"}})";

struct ExitCase {
  const char* name;
  // Only the first "PORT" in each argument is replaced, so " \t+PORT" becomes, for example, "
  // \t+40123" when the kernel chose 40123.
  std::vector<std::string> args;  // "PORT" stands for the refusing port
  // Expected exit status. Cases that the executable accepts and that then fail to connect to the
  // refusing port expect 0. Malformed or incomplete command lines expect 1.
  int status;
};

}  // namespace

// Every case runs a separate child process. The cases show that each of the four options must
// appear once with a non-empty value, in any order, and that nothing may follow them. A port value
// starting with white space, a sign or trailing letters still counts as given. Zero, letters and
// empty text do not.
TEST(CommandLine, ExitStatusesOfTheRealExecutable) {
  RefusingPort port;
  const ExitCase cases[] = {
      {"no arguments", {}, 1},
      {"seven arguments", {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info"}, 1},
      {"a ninth argument after four good pairs",
       {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo, "extra"},
       1},
      {"four good pairs, nobody listening", {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 0},
      {"pairs in another order", {"-info", kInfo, "-registerEvent", "r", "-pluginUUID", "u", "-port", "PORT"}, 0},
      {"port followed by letters", {"-port", "PORTabc", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 0},
      {"port with white space and sign", {"-port", " \t+PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 0},
      {"port minus one is present but unusable",
       {"-port", "-1", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo},
       0},
      {"port 65536 is present but unusable",
       {"-port", "65536", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo},
       0},
      {"port zero", {"-port", "0", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 1},
      {"port of letters", {"-port", "abc", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 1},
      {"empty port", {"-port", "", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 1},
      {"option in capitals", {"-PORT", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", kInfo}, 1},
      {"unknown option instead of one", {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-infos", kInfo}, 1},
      {"port given twice", {"-port", "PORT", "-pluginUUID", "u", "-port", "PORT", "-info", kInfo}, 1},
      {"empty plugin UUID", {"-port", "PORT", "-pluginUUID", "", "-registerEvent", "r", "-info", kInfo}, 1},
      {"empty register event", {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "", "-info", kInfo}, 1},
      {"empty info", {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", ""}, 1},
      {"info that is not JSON still runs",
       {"-port", "PORT", "-pluginUUID", "u", "-registerEvent", "r", "-info", "not json"},
       0},
      {"option names as values are values",
       {"-pluginUUID", "-port", "-port", "PORT", "-registerEvent", "-info", "-info", "-registerEvent"},
       0},
      {"a value in an option's place is skipped with its value",
       {"u", "-port", "-port", "PORT", "-registerEvent", "r", "-info", kInfo},
       1},
  };
  // A single RefusingPort is shared by every case, so all cases that try to connect are refused on
  // the same port.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // The argument list starts with the command that runs the executable, and the case's arguments
    // are appended after it.
    std::vector<std::string> argv = PluginCommand(KeycamExecutable());
    for (std::string arg : testCase.args) {
      const auto at = arg.find("PORT");
      if (at != std::string::npos) {
        arg.replace(at, 4, port.Text());
      }
      argv.push_back(arg);
    }
    ChildProcess keycam(argv);
    // An empty result means the child had not exited within 30 seconds, which the assertion
    // reports as still running.
    const auto status = keycam.WaitForExit(30s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, testCase.status);
    // Every case, failing or not, must print nothing. Stderr is compared only after
    // WithoutWineMessages has filtered it.
    EXPECT_EQ(keycam.Stdout(), "");
    EXPECT_EQ(WithoutWineMessages(keycam.Stderr()), "");
  }
}

// LanguageFromInfo takes application.language only when the whole text is one JSON object whose
// application member is an object with a string language. The empty string counts as given. Any
// other shape, trailing text or nesting too deep falls back to "en".
TEST(CommandLine, LanguageFromTheHostDescription) {
  // About 100000 levels of arrays inside the application object; the expected "en" shows that deep
  // input is rejected instead of being parsed to the end.
  const std::string deep = R"({"application":{"language":"de","nested":)" + std::string(100000, '[') +
                           std::string(100000, ']') + "}}";
  const struct {
    const char* name;
    std::string info;
    std::string language;
  } cases[] = {
      {"language given", R"({"application":{"language":"de","platform":"mac"}})", "de"},
      {"empty language taken too", R"({"application":{"language":""}})", ""},
      {"non-ASCII kept", R"({"application":{"language":"zh_CN-\u4e2d"}})", "zh_CN-\xe4\xb8\xad"},
      {"empty object", "{}", "en"},
      {"not JSON", "not json", "en"},
      {"trailing text", R"({"application":{"language":"de"}} x)", "en"},
      {"array", R"([{"application":{"language":"de"}}])", "en"},
      {"application not an object", R"({"application":"de"})", "en"},
      {"language a number", R"({"application":{"language":5}})", "en"},
      {"language at the top", R"({"language":"de"})", "en"},
      {"nested far too deep", deep, "en"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(LanguageFromInfo(testCase.info), testCase.language);
  }
}
