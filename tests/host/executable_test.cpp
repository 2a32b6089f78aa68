// The real executable under the host simulator: registration, robustness
// against whatever the host sends, and the end of the run.

#include "fixtures/host/host_simulator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Executable, RegistersFirstWithExactlyEventAndUuid) {
  const struct {
    const char* name;
    std::string registerEvent;
    std::string pluginUUID;
    std::string text;
  } cases[] = {
      {"plain", "registerPlugin", "ABCDEF0123456789", R"({"event":"registerPlugin","uuid":"ABCDEF0123456789"})"},
      {"non-ASCII kept as UTF-8", "r\xc3\xa9gister", "\xe3\x82\xad\xe3\x83\xbc-\xf0\x9f\x93\xb7",
       "{\"event\":\"r\xc3\xa9gister\",\"uuid\":\"\xe3\x82\xad\xe3\x83\xbc-\xf0\x9f\x93\xb7\"}"},
      {"quotes and backslashes escaped", "reg\"ister", "uu\\id", R"({"event":"reg\"ister","uuid":"uu\\id"})"},
      {"option names as values", "-pluginUUID", "-port", R"({"event":"-pluginUUID","uuid":"-port"})"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    HostSimulator::Options options;
    options.registerEvent = testCase.registerEvent;
    options.pluginUUID = testCase.pluginUUID;
    HostSimulator host(options);
    ASSERT_TRUE(host.WaitForRegistration(30s)) << host.Plugin().Stderr();
    const auto messages = host.Messages();
    EXPECT_EQ(messages.front().text, testCase.text);
  }
}

TEST(Executable, SurvivesMalformedHostInput) {
  HostSimulator host;
  ASSERT_TRUE(host.WaitForRegistration(30s));
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');

  host.SendText(R"({"action":"a","context":"deep","device":"d","event":"willAppear","payload":{"settings":)" +
                nested + "}}");
  host.SendText(R"({"event":"sendToPlugin","context":"deep","payload":{"x":)" + nested + "}}");
  host.SendText(std::string(100000, '{'));
  host.SendText(std::string(8 * 1024 * 1024, 'x'));
  host.SendText(R"({"event":"willAppear","context":"huge","payload":{"settings":{"zoom":")" +
                std::string(4 * 1024 * 1024, '9') + R"("}}})");
  host.SendBinary(std::string("\x00\xff\x01{\"event\":\"keyDown\"}", 21));
  host.SendText(R"({"event":"keyDown"} trailing)");
  host.SendText(R"([{"event":"keyDown","context":"k"}])");
  host.SendText("null");
  host.SendText("");
  host.SendText(R"({"event":"keyDown"})");
  host.SendText(R"({"event":"willAppear","context":7,"payload":"settings"})");
  host.SendText(R"({"event":"willAppear","context":"types","payload":{"settings":{"zoom":2,"ipcam_url":[]}}})");
  host.SendText(R"({"event":"sendToPlugin","context":"nobody","payload":{"trigger":null}})");
  host.SendText(R"({"event":"willDisappear","context":"nobody"})");
  host.SendText(R"({"event":"keyUp","context":"nobody","payload":{"settings":{}}})");
  host.DeviceDidConnect();
  host.DeviceDidDisconnect();

  // A key without a camera shows nothing, but the event loop answers the ping only after handling it.
  host.WillAppear("quiet-key", nlohmann::json::object());
  ASSERT_TRUE(host.Ping(60s)) << "the plugin's event loop stopped answering";
  EXPECT_TRUE(host.Connected());
  EXPECT_TRUE(host.Plugin().Running());

  host.CloseConnection();
  const auto status = host.Plugin().WaitForExit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0) << host.Plugin().Stderr();
}

TEST(Executable, EndsWithStatusZeroSoonAfterTheHostCloses) {
  HostSimulator host;
  ASSERT_TRUE(host.WaitForRegistration(30s));
  ASSERT_TRUE(host.Ping());

  const auto closedAt = std::chrono::steady_clock::now();
  host.CloseConnection();
  // Meant to be well under a second; the bound only guards against a hang on a slow machine.
  const auto status = host.Plugin().WaitForExit(5s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
  ASSERT_TRUE(status.has_value()) << "still running after the host closed";
  EXPECT_EQ(*status, 0);
  RecordProperty("exit_after_close_ms", static_cast<int>(took.count()));
  EXPECT_EQ(host.Plugin().Stderr(), "");
}

}  // namespace
