// The plugin object in this process, driven the way the event thread drives it,
// with a real connection to a simulated host where a test needs one.

#include "host/ESDConnectionManager.h"
#include "key_messages.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "camera/mjpeg_camera_server.h"
#include "camera/test_pictures.h"
#include "video/CallBackTimer.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using nlohmann::json;

namespace {

// An address that refuses at once, so workers end quickly on their failed open.
const char kDeadUrl[] = "http://127.0.0.1:9/nothing";

json Settings(const std::string& url) { return json{{"settings", {{"ipcam_url", url}}}}; }

// Whether the key has a record: messages that are not a worker's are written for it.
bool Has(MyStreamDeckPlugin& plugin, const std::string& context) { return plugin.MayWriteFor(context, 0); }

KeyView Crop(MyStreamDeckPlugin& plugin, const std::string& context) {
  return plugin.ViewFor(KeyAddress{context, 0});
}

}  // namespace

TEST(PluginObject, WillAppearWithoutSettingsKeepsTheSettingsAtZero) {
  MyStreamDeckPlugin plugin;
  plugin.OnWillAppear("a", "ctx", json::object(), "d");
  plugin.OnWillAppear("a", "other", json{{"settings", "not an object"}}, "d");
  for (const char* context : {"ctx", "other"}) {
    ASSERT_TRUE(Has(plugin, context));
    const KeyView crop = Crop(plugin, context);
    EXPECT_EQ(crop.zoom, 0);
    EXPECT_EQ(crop.x, 0);
    EXPECT_EQ(crop.y, 0);
  }
}

TEST(PluginObject, ASecondWillAppearKeepsTheStoredSettings) {
  MyStreamDeckPlugin plugin;
  plugin.OnWillAppear("a", "ctx", json{{"settings", {{"zoom", "2"}, {"x", "-40"}}}}, "d");
  plugin.OnWillAppear("a", "ctx", json{{"settings", {{"zoom", "5"}, {"x", "40"}}}}, "d");
  EXPECT_EQ(Crop(plugin, "ctx").zoom, 2);
  EXPECT_EQ(Crop(plugin, "ctx").x, -40);
}

TEST(PluginObject, ContextsDifferingInCaseAreDifferentKeys) {
  MyStreamDeckPlugin plugin;
  plugin.OnWillAppear("a", "Key", json{{"settings", {{"zoom", "2"}}}}, "d");
  plugin.OnWillAppear("a", "key", json{{"settings", {{"zoom", "3"}}}}, "d");
  EXPECT_EQ(Crop(plugin, "Key").zoom, 2);
  EXPECT_EQ(Crop(plugin, "key").zoom, 3);
}

TEST(PluginObject, ASettingThatIsNotAStringFailsTheWholeEvent) {
  MyStreamDeckPlugin plugin;
  EXPECT_THROW(plugin.OnWillAppear("a", "ctx", json{{"settings", {{"ipcam_url", kDeadUrl}, {"zoom", 2}}}}, "d"),
               json::type_error);
  EXPECT_FALSE(Has(plugin, "ctx"));

  plugin.OnWillAppear("a", "ctx", json{{"settings", {{"x", "10"}}}}, "d");
  // Needs a connection manager to get past its first step; none is reached.
  ESDConnectionManager unconnected(1, "uuid", "register", &plugin);
  plugin.connectionManager = &unconnected;
  EXPECT_THROW(plugin.OnSendToPlugin("a", "ctx", json{{"x", 20}, {"y", "5"}, {"trigger", true}}, "d"),
               json::type_error);
  EXPECT_EQ(Crop(plugin, "ctx").x, 10);
  EXPECT_EQ(Crop(plugin, "ctx").y, 0);
  plugin.connectionManager = nullptr;
}

TEST(PluginObject, SendToPluginMergesSettings) {
  MyStreamDeckPlugin plugin;
  ESDConnectionManager unconnected(1, "uuid", "register", &plugin);
  plugin.connectionManager = &unconnected;
  plugin.OnWillAppear("a", "ctx", json{{"settings", {{"zoom", "2"}, {"x", "-100"}}}}, "d");
  plugin.OnSendToPlugin("a", "ctx", json{{"zoom", "3"}}, "d");
  EXPECT_EQ(Crop(plugin, "ctx").zoom, 3);
  EXPECT_EQ(Crop(plugin, "ctx").x, -100);

  // A key that never appeared: nothing stored, nothing started.
  EXPECT_THROW(plugin.OnSendToPlugin("a", "ghost", json{{"zoom", "2"}, {"trigger", true}}, "d"), std::out_of_range);
  EXPECT_FALSE(Has(plugin, "ghost"));
  plugin.OnWillDisappear("a", "ctx", json(), "d");
  plugin.connectionManager = nullptr;
}

TEST(PluginObject, EventsForAKeyWithoutRecordFailWithoutEffect) {
  MyStreamDeckPlugin plugin;
  EXPECT_THROW(plugin.OnKeyUp("a", "ghost", json(), "d"), std::out_of_range);
  EXPECT_THROW(plugin.OnWillDisappear("a", "ghost", json(), "d"), std::out_of_range);
  EXPECT_THROW(plugin.ConnectRTSPServer("ghost"), std::out_of_range);
  EXPECT_FALSE(Has(plugin, "ghost"));
}

TEST(PluginObject, SixtyRestartsKeepOnlyTheNewestWorker) {
  MyStreamDeckPlugin plugin;
  plugin.OnWillAppear("a", "ctx", Settings(kDeadUrl), "d");
  std::vector<std::uint64_t> started;
  CallBackTimer* newest = nullptr;
  for (int restart = 2; restart <= 60; ++restart) {
    newest = plugin.ConnectRTSPServer("ctx");
    started.push_back(newest->id);
  }

  // Every earlier worker went to the reaper as its successor started; only
  // the newest runs, and only its messages are the key's.
  EXPECT_FALSE(newest->StopRequested());
  EXPECT_EQ(newest->context, "ctx");
  EXPECT_TRUE(plugin.MayWriteFor("ctx", started.back()));
  for (std::size_t i = 0; i + 1 < started.size(); ++i) EXPECT_FALSE(plugin.MayWriteFor("ctx", started[i])) << i;

  plugin.OnWillDisappear("a", "ctx", json(), "d");
  EXPECT_FALSE(Has(plugin, "ctx"));
  EXPECT_THROW(plugin.OnKeyUp("a", "ctx", json(), "d"), std::out_of_range);
}

TEST(PluginObject, DestructionStopsAndJoinsEveryWorkerOfEveryKey) {
  // Workers that really stream (nothing is sent: no connection manager), so
  // the destructor has running threads to stop, not just finished ones.
  camera::MjpegCameraServer camera(camera::MakeQuadrantJpeg(160, 120), {});
  auto plugin = std::make_unique<MyStreamDeckPlugin>();
  for (const char* context : {"one", "two"}) {
    plugin->OnWillAppear("a", context, Settings(camera.Url()), "d");
    plugin->ConnectRTSPServer(context);
    plugin->ConnectRTSPServer(context);
  }
  // The two keys share one connection to their camera.
  ASSERT_TRUE(camera.WaitForClientCount(1, std::chrono::seconds(30)));
  auto destroyed = std::async(std::launch::async, [&] { plugin.reset(); });
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(camera.WaitForClientCount(0, std::chrono::seconds(30)));
}

TEST(PluginObject, MessagesBeforeTheConnectionManagerIsSetTakeNoLock) {
  MyStreamDeckPlugin plugin;
  plugin.OnWillAppear("a", "ctx", json::object(), "d");
  std::lock_guard<std::mutex> held(plugin.camerasMutex);
  auto sent = std::async(std::launch::async, [&] {
    plugin.ShowStatus("&#x25B6; Open x", "ctx");
    plugin.SetKeyTitle("?", "ctx");
    plugin.ShowDefaultImage(kIdleImage, "ctx");
    plugin.SendKeyImage("AAAA", "ctx");
  });
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// The guarded messages over a real connection to a simulated host.
class PluginMessages : public ::testing::Test {
protected:
  void SetUp() override {
    HostSimulator::Options options;
    options.launch = false;
    host = std::make_unique<HostSimulator>(options);
    manager = std::make_unique<ESDConnectionManager>(host->Port(), options.pluginUUID, options.registerEvent, &plugin);
    plugin.connectionManager = manager.get();
    // Wired as the entry point wires it.
    manager->SetContextGate(
        [this](const std::string& context, std::uint64_t sender) { return plugin.MayWriteFor(context, sender); });
    loop = std::thread([this] { manager->Run(); });
    ASSERT_TRUE(host->WaitForRegistration());
    plugin.OnWillAppear("a", "live", json::object(), "d");
  }

  void TearDown() override {
    host->CloseConnection();
    loop.join();
  }

  // The messages for the context after the call, once a marker status has followed them.
  std::vector<HostMessage> SentBy(const std::function<void()>& call) {
    static int marker = 0;
    const std::string done = "marker " + std::to_string(++marker);
    const std::size_t before = host->MessagesFor("live").size();
    call();
    plugin.ShowStatus(done, "live");
    EXPECT_TRUE(host->WaitForMessage("live", [&](const HostMessage& m) { return keys::IsStatus(m, done); }, 10s));
    auto all = host->MessagesFor("live");
    return std::vector<HostMessage>(all.begin() + before, all.end() - 1);
  }

  MyStreamDeckPlugin plugin;
  std::unique_ptr<HostSimulator> host;
  std::unique_ptr<ESDConnectionManager> manager;
  std::thread loop;
};

TEST_F(PluginMessages, EachOperationSendsItsCommandForALiveKey) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string expected;  // the whole message, as the host receives it
  };
  const std::string idle = kIdleImageDataUrl;
  const std::string error = kErrorImageDataUrl;
  const Case cases[] = {
      {"status line", [&] { plugin.ShowStatus("&#x25B6; Codec is opened.", "live"); },
       R"({"action":"error","context":"live","event":"sendToPropertyInspector","payload":{"state":"&#x25B6; Codec is opened."}})"},
      {"empty status", [&] { plugin.ShowStatus("", "live"); },
       R"({"action":"error","context":"live","event":"sendToPropertyInspector","payload":{"state":""}})"},
      {"status with line feed", [&] { plugin.ShowStatus("&#x26A0; Decode frame Error\n", "live"); },
       R"({"action":"error","context":"live","event":"sendToPropertyInspector","payload":{"state":"&#x26A0; Decode frame Error\n"}})"},
      {"raw inspector message", [&] { plugin.SendToInspector("other", json{{"k", 1}}, "live"); },
       R"({"action":"other","context":"live","event":"sendToPropertyInspector","payload":{"k":1}})"},
      {"empty title", [&] { plugin.SetKeyTitle("", "live"); },
       R"({"context":"live","event":"setTitle","payload":{"target":0,"title":""}})"},
      {"error picture", [&] { plugin.ShowDefaultImage(kErrorImage, "live"); },
       R"({"context":"live","event":"setImage","payload":{"image":")" + error + R"(","target":0}})"},
      {"idle picture", [&] { plugin.ShowDefaultImage(kIdleImage, "live"); },
       R"({"context":"live","event":"setImage","payload":{"image":")" + idle + R"(","target":0}})"},
      {"camera picture", [&] { plugin.SendKeyImage("QUJD", "live"); },
       R"({"context":"live","event":"setImage","payload":{"image":"data:image/png;base64,QUJD","target":0}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sent = SentBy(c.call);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, c.expected);
  }
}

TEST_F(PluginMessages, NothingIsSentForAnUnknownKindAFailedEncodeOrAnAbsentKey) {
  EXPECT_TRUE(SentBy([&] {
                plugin.ShowDefaultImage(3, "live");
                plugin.ShowDefaultImage(6, "live");
              }).empty());
  // A bare image prefix would show the key's default picture: the key keeps its last.
  EXPECT_TRUE(SentBy([&] { plugin.SendKeyImage("", "live"); }).empty());

  const std::size_t before = host->Messages().size();
  plugin.ShowStatus("x", "absent");
  plugin.SetKeyTitle("?", "absent");
  plugin.ShowDefaultImage(kIdleImage, "absent");
  plugin.SendKeyImage("QUJD", "absent");
  plugin.SendToInspector("error", json::object(), "absent");
  SentBy([] {});  // everything sent before the marker has arrived
  for (const HostMessage& m : host->Messages()) EXPECT_NE(m.Context(), "absent") << m.text;
  EXPECT_EQ(host->Messages().size(), before + 1);
}
