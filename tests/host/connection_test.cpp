// The connection manager in this process against the host simulator over a
// real WebSocket: what reaches the plugin, and what reaches the host.

#include "fixtures/host/host_simulator.h"
#include "host/ESDConnectionManager.h"
#include "host/json_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// One recorded handler call. Arguments that a handler does not receive stay empty or null, so an
// expected list can be compared whole with the recorded one.
struct Call {
  std::string handler;
  std::string action;
  std::string context;
  std::string device;
  json payload;
  json deviceInfo;

  // All six fields take part, so EXPECT_EQ on two vectors of Call also catches a payload or
  // deviceInfo passed where none was expected.
  bool operator==(const Call& other) const {
    return handler == other.handler && action == other.action && context == other.context &&
           device == other.device && payload == other.payload && deviceInfo == other.deviceInfo;
  }
};

// Googletest uses this to print Calls in failure messages. The context is cut to 40 characters and
// the payload to 80, so the 8 MB cases print briefly.
void PrintTo(const Call& call, std::ostream* out) {
  *out << call.handler << "(action=\"" << call.action << "\", context=\"" << call.context.substr(0, 40)
       << "\", device=\"" << call.device << "\", payload=" << call.payload.dump().substr(0, 80)
       << ", deviceInfo=" << call.deviceInfo.dump() << ")";
}

// Records every handler call; throws from handlers of the contexts named in throwing.
class RecordingPlugin : public ESDBasePlugin {
public:
  void OnKeyDown(const std::string& action, const std::string& context, const json& payload,
                 const std::string& device) override {
    Record({"OnKeyDown", action, context, device, payload, nullptr});
  }
  void OnKeyUp(const std::string& action, const std::string& context, const json& payload,
               const std::string& device) override {
    Record({"OnKeyUp", action, context, device, payload, nullptr});
  }
  void OnDialRotate(const std::string& action, const std::string& context, const json& payload,
                    const std::string& device) override {
    Record({"OnDialRotate", action, context, device, payload, nullptr});
  }
  void OnDialDown(const std::string& action, const std::string& context, const json& payload,
                  const std::string& device) override {
    Record({"OnDialDown", action, context, device, payload, nullptr});
  }
  void OnDialUp(const std::string& action, const std::string& context, const json& payload,
                const std::string& device) override {
    Record({"OnDialUp", action, context, device, payload, nullptr});
  }
  void OnTouchTap(const std::string& action, const std::string& context, const json& payload,
                  const std::string& device) override {
    Record({"OnTouchTap", action, context, device, payload, nullptr});
  }
  void OnWillAppear(const std::string& action, const std::string& context, const json& payload,
                    const std::string& device) override {
    Record({"OnWillAppear", action, context, device, payload, nullptr});
  }
  void OnWillDisappear(const std::string& action, const std::string& context, const json& payload,
                       const std::string& device) override {
    Record({"OnWillDisappear", action, context, device, payload, nullptr});
  }
  // Device events record deviceInfo in place of a payload and leave action and context empty.
  void OnDeviceDidConnect(const std::string& device, const json& deviceInfo) override {
    Record({"OnDeviceDidConnect", "", "", device, nullptr, deviceInfo});
  }
  void OnDeviceDidDisconnect(const std::string& device) override {
    Record({"OnDeviceDidDisconnect", "", "", device, nullptr, nullptr});
  }
  void OnSendToPlugin(const std::string& action, const std::string& context, const json& payload,
                      const std::string& device) override {
    Record({"OnSendToPlugin", action, context, device, payload, nullptr});
  }
  void OnPropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                    const std::string& device) override {
    Record({"OnPropertyInspectorDidAppear", action, context, device, nullptr, nullptr});
  }

  // Returns a copy taken under the lock, so the test thread can read it while the event thread
  // keeps appending.
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  // True as soon as any call recorded so far names the device, and false after the timeout.
  // CallsFor uses it with marker devices to know dispatch has caught up.
  bool WaitForDevice(const std::string& device, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] {
      for (const auto& call : calls) {
        if (call.device == device) {
          return true;
        }
      }
      return false;
    });
  }

  // Runs after the call is recorded and outside the lock, so a throwing onCall still leaves its
  // call in calls, and the exception reaches whatever called the handler.
  std::function<void(const Call&)> onCall;  // set before the connection runs

private:
  void Record(Call call) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      calls.push_back(call);
      // Notifying under the lock wakes WaitForDevice only after the new call is visible to its
      // predicate.
      changed.notify_all();
    }
    if (onCall) {
      onCall(call);
    }
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Call> calls;
};

// Simulator options with launch off, because the manager runs inside this test process.
// StalledHost passes a small non-zero receiveBufferBytes.
HostSimulator::Options ListenOnly(int receiveBufferBytes = 0) {
  HostSimulator::Options options;
  options.launch = false;
  options.receiveBufferBytes = receiveBufferBytes;
  return options;
}

// The connection manager running its event loop on a thread of the test,
// registered with the simulator.
class LiveConnection : public ::testing::Test {
protected:
  explicit LiveConnection(int receiveBufferBytes = 0) : host(ListenOnly(receiveBufferBytes)) {
    // The gate is asked once per outgoing message and lets it through only if neither the context
    // nor the pair of context and sender token has been refused. Each query is logged with the
    // asking thread, so tests can check where and in what order the gate runs.
    manager.SetContextGate([this](const std::string& context, std::uint64_t sender) {
      std::lock_guard<std::mutex> lock(gateMutex);
      gateCalls.push_back({context, sender, std::this_thread::get_id()});
      return refused.count(context) == 0 && refusedSenders.count({context, sender}) == 0;
    });
  }

  void Refuse(const std::string& context) {
    std::lock_guard<std::mutex> lock(gateMutex);
    refused.insert(context);
  }

  // As the plugin does once a newer worker has taken over the key.
  void RefuseSender(const std::string& context, std::uint64_t sender) {
    std::lock_guard<std::mutex> lock(gateMutex);
    refusedSenders.insert({context, sender});
  }

  // One query the gate received: the context, the sender token and the thread that asked.
  struct GateCall {
    std::string context;
    std::uint64_t sender;
    std::thread::id thread;
  };
  std::vector<GateCall> GateCalls() {
    std::lock_guard<std::mutex> lock(gateMutex);
    return gateCalls;
  }

  // The plugin must know its manager before Run dispatches anything. Waiting for registration
  // makes sure the connection is open before any case sends or expects messages.
  void SetUp() override {
    plugin.connectionManager = &manager;
    eventLoop = std::thread([this] { manager.Run(); });
    ASSERT_TRUE(host.WaitForRegistration());
  }

  // Closing from the host side makes Run return, as the test of sends outside a connection also
  // relies on, so the join cannot hang.
  void TearDown() override {
    host.CloseConnection();
    eventLoop.join();
  }

  // Sends one frame, then a marker event, and returns the calls the frame caused:
  // messages are handled in order, so everything before the marker is done.
  std::vector<Call> CallsFor(const std::string& frame, bool binary = false) {
    // Calls recorded before this frame are cut off afterwards by this count.
    const std::size_t before = plugin.Calls().size();
    if (binary) {
      host.SendBinary(frame);
    } else {
      host.SendText(frame);
    }
    // Each marker is unique, so a marker left over from an earlier CallsFor can never satisfy this
    // wait.
    const std::string marker = "marker-" + std::to_string(++markers);
    // deviceDidDisconnect is used as the marker because its handler records the device, which
    // WaitForDevice looks for.
    host.Send({{"event", "deviceDidDisconnect"}, {"device", marker}});
    EXPECT_TRUE(plugin.WaitForDevice(marker, 30s)) << "the connection no longer dispatches";
    std::vector<Call> calls = plugin.Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    // For example, with 3 calls before, one call from the frame and then the marker, calls holds
    // 5. Erasing 3 leaves the frame's call and the marker, and popping the marker returns just one
    // call.
    if (!calls.empty() && calls.back().device == marker) {
      calls.pop_back();
    }
    return calls;
  }

  // Waits for the next message the plugin side sends and returns its text.
  std::string NextSent(const std::function<void()>& send) {
    // The message at index before is the first one sent after the call. An empty string is
    // returned if nothing arrived within 30 seconds.
    const std::size_t before = host.Messages().size();
    send();
    EXPECT_TRUE(host.WaitFor([&](const std::vector<HostMessage>& all) { return all.size() > before; }, 30s));
    const auto all = host.Messages();
    return all.size() > before ? all[before].text : "";
  }

  HostSimulator host;
  RecordingPlugin plugin;
  // Declared after host and plugin, so both exist when the manager is built from host.Port() and
  // &plugin. Members are constructed in declaration order and destroyed in reverse.
  ESDConnectionManager manager{host.Port(), "dev.keycam.camera.test-uuid", "registerPlugin", &plugin};
  std::thread eventLoop;
  int markers = 0;
  std::mutex gateMutex;
  std::set<std::string> refused;
  std::set<std::pair<std::string, std::uint64_t>> refusedSenders;
  std::vector<GateCall> gateCalls;
};

// For example, Nested(2) gives "[[]]": that many nested arrays with nothing inside.
std::string Nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct DispatchCase {
  const char* name;
  std::string frame;
  std::vector<Call> expected;
  bool binary = false;
};

// Frames from the first block each yield one handler call, with empty text and null JSON wherever
// a field is missing or has the wrong type. Frames from "event in another case" on must yield
// none. After all of them the connection must still be open.
TEST_F(LiveConnection, EachEventReachesItsHandlerWithTheFallbacks) {
  const std::string full = R"("action":"act","context":"ctx","device":"dev","payload":{"k":[1,"v"]})";
  const json payload = {{"k", {1, "v"}}};
  // The outer object counts as a level: the payload's arrays fill the rest of the limit.
  const std::string deepestAllowed =
      R"({"event":"keyUp","payload":{"a":)" + Nested(kMaxJsonDepth - 2) + "}}";
  // An 8 MiB string, used both as a context that must pass through intact and, below, as one frame
  // of junk.
  const std::string hugeContext(8 * 1024 * 1024, 'c');
  // The string holds an escaped quote between the runs of brackets. Depth counting must not take
  // that quote as the string's end, or it would count about 100000 open braces and reject the
  // frame.
  const std::string bracketsInStrings = std::string(100000, '[') + "\\\"{" + std::string(100000, '{');

  const DispatchCase cases[] = {
      {"keyDown", R"({"event":"keyDown",)" + full + "}", {{"OnKeyDown", "act", "ctx", "dev", payload, nullptr}}},
      {"keyUp", R"({"event":"keyUp",)" + full + "}", {{"OnKeyUp", "act", "ctx", "dev", payload, nullptr}}},
      {"willAppear", R"({"event":"willAppear",)" + full + "}",
       {{"OnWillAppear", "act", "ctx", "dev", payload, nullptr}}},
      {"willDisappear", R"({"event":"willDisappear",)" + full + "}",
       {{"OnWillDisappear", "act", "ctx", "dev", payload, nullptr}}},
      {"sendToPlugin", R"({"event":"sendToPlugin",)" + full + "}",
       {{"OnSendToPlugin", "act", "ctx", "dev", payload, nullptr}}},
      {"dialRotate", R"({"event":"dialRotate",)" + full + "}",
       {{"OnDialRotate", "act", "ctx", "dev", payload, nullptr}}},
      {"dialDown", R"({"event":"dialDown",)" + full + "}", {{"OnDialDown", "act", "ctx", "dev", payload, nullptr}}},
      {"dialUp", R"({"event":"dialUp",)" + full + "}", {{"OnDialUp", "act", "ctx", "dev", payload, nullptr}}},
      {"touchTap", R"({"event":"touchTap",)" + full + "}", {{"OnTouchTap", "act", "ctx", "dev", payload, nullptr}}},
      {"deviceDidConnect passes only device and deviceInfo",
       R"({"event":"deviceDidConnect","deviceInfo":{"type":0},)" + full + "}",
       {{"OnDeviceDidConnect", "", "", "dev", nullptr, {{"type", 0}}}}},
      {"deviceDidConnect without deviceInfo", R"({"event":"deviceDidConnect","device":"dev"})",
       {{"OnDeviceDidConnect", "", "", "dev", nullptr, nullptr}}},
      {"deviceDidConnect with deviceInfo not an object",
       R"({"event":"deviceDidConnect","device":"dev","deviceInfo":"info"})",
       {{"OnDeviceDidConnect", "", "", "dev", nullptr, nullptr}}},
      {"propertyInspectorDidAppear passes no payload", R"({"event":"propertyInspectorDidAppear",)" + full + "}",
       {{"OnPropertyInspectorDidAppear", "act", "ctx", "dev", nullptr, nullptr}}},
      {"deviceDidDisconnect passes only the device", R"({"event":"deviceDidDisconnect",)" + full + "}",
       {{"OnDeviceDidDisconnect", "", "", "dev", nullptr, nullptr}}},
      {"only the event", R"({"event":"keyDown"})", {{"OnKeyDown", "", "", "", nullptr, nullptr}}},
      {"payload a string", R"({"event":"willAppear","context":"ctx","payload":"settings"})",
       {{"OnWillAppear", "", "ctx", "", nullptr, nullptr}}},
      {"payload an array", R"({"event":"sendToPlugin","payload":[{"trigger":1}]})",
       {{"OnSendToPlugin", "", "", "", nullptr, nullptr}}},
      {"outer texts of other types",
       R"({"event":"keyUp","action":["a"],"context":7,"device":null,"payload":{}})",
       {{"OnKeyUp", "", "", "", json::object(), nullptr}}},
      {"unknown keys ignored", R"({"event":"keyDown","context":"ctx","extra":{"x":1},"state":1})",
       {{"OnKeyDown", "", "ctx", "", nullptr, nullptr}}},
      {"non-ASCII context", "{\"event\":\"keyDown\",\"context\":\"\xe3\x82\xad\xe3\x83\xbc-\\u00e9\"}",
       {{"OnKeyDown", "", "\xe3\x82\xad\xe3\x83\xbc-\xc3\xa9", "", nullptr, nullptr}}},
      {"nesting at the limit", deepestAllowed,
       {{"OnKeyUp", "", "", "", json::parse(deepestAllowed)["payload"], nullptr}}},
      {"brackets inside strings do not count",
       R"({"event":"keyDown","context":")" + bracketsInStrings + R"("})",
       {{"OnKeyDown", "", json::parse("\"" + bracketsInStrings + "\"").get<std::string>(), "", nullptr, nullptr}}},
      {"huge context", R"({"event":"willDisappear","context":")" + hugeContext + R"("})",
       {{"OnWillDisappear", "", hugeContext, "", nullptr, nullptr}}},

      {"event in another case", R"({"event":"KeyDown"})", {}},
      {"events the plugin does not handle", R"({"event":"propertyInspectorDidDisappear",)" + full + "}", {}},
      {"titleParametersDidChange", R"({"event":"titleParametersDidChange",)" + full + "}", {}},
      {"event with a trailing space", R"({"event":"keyDown "})", {}},
      {"empty event", R"({"event":"","context":"ctx"})", {}},
      {"event not a string", R"({"event":["keyDown"]})", {}},
      {"no event", R"({"context":"ctx","payload":{}})", {}},
      {"empty object", "{}", {}},
      {"array", R"([{"event":"keyDown"}])", {}},
      {"null", "null", {}},
      {"bare string", R"("keyDown")", {}},
      {"empty text", "", {}},
      {"text after the document", R"({"event":"keyDown"} x)", {}},
      {"two documents", R"({"event":"keyDown"}{"event":"keyUp"})", {}},
      {"comment", R"({"event":"keyDown"} // note)", {}},
      {"unterminated", R"({"event":"keyDown")", {}},
      {"nesting one past the limit", R"({"event":"keyUp","payload":{"a":)" + Nested(kMaxJsonDepth - 1) + "}}", {}},
      {"nested a hundred thousand deep",
       R"({"event":"willAppear","payload":{"settings":)" + Nested(100000) + "}}", {}},
      {"unclosed brackets", R"({"event":"keyDown","payload":)" + std::string(1000000, '{'), {}},
      {"huge junk", std::string(8 * 1024 * 1024, 'x'), {}},
      {"binary frame holding a valid event", R"({"event":"keyDown","context":"ctx"})", {}, true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(CallsFor(testCase.frame, testCase.binary), testCase.expected);
  }
  // Even junk, too-deep input and a binary frame must leave the connection open rather than
  // closing it.
  EXPECT_TRUE(host.Connected());
}

// Both a std::exception and a thrown int escape from the handler. The event that threw is still
// recorded once, and the next event must be dispatched as usual.
TEST_F(LiveConnection, AThrowingHandlerCostsOnlyItsEvent) {
  plugin.onCall = [](const Call& call) {
    if (call.context == "throws-std") {
      throw std::runtime_error("handler failed");
    }
    if (call.context == "throws-other") {
      throw 42;
    }
  };
  for (const char* context : {"throws-std", "throws-other"}) {
    SCOPED_TRACE(context);
    const auto failed = CallsFor(std::string(R"({"event":"keyDown","context":")") + context + "\"}");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].handler, "OnKeyDown");
    // Dispatching this next event shows that the event loop survived the throw.
    const auto next = CallsFor(R"({"event":"keyUp","context":"after"})");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].handler, "OnKeyUp");
    EXPECT_EQ(next[0].context, "after");
  }
  EXPECT_TRUE(host.Connected());
}

// Expected texts show the rules of the sends. Key images get the PNG data-URI prefix unless it is
// already there exactly. Dial pictures from the camera use a JPEG prefix. Settings that are not an
// object become {}. Invalid UTF-8 becomes U+FFFD instead of throwing. Keys come out sorted, as
// nlohmann::json orders object members.
TEST_F(LiveConnection, CommandsAsTheHostReceivesThem) {
  const struct {
    const char* name;
    std::function<void(ESDConnectionManager&)> send;
    std::string text;
  } cases[] = {
      {"image empty", [](ESDConnectionManager& m) { m.SetImage("", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"","target":0}})"},
      {"image already prefixed", [](ESDConnectionManager& m) { m.SetImage("data:image/png;base64,QUJD", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"data:image/png;base64,QUJD","target":0}})"},
      {"bare base64", [](ESDConnectionManager& m) { m.SetImage("QUJD", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"data:image/png;base64,QUJD","target":0}})"},
      {"beginning of the prefix", [](ESDConnectionManager& m) { m.SetImage("data:image/png;base64", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"data:image/png;base64,data:image/png;base64","target":0}})"},
      {"another media type", [](ESDConnectionManager& m) { m.SetImage("data:image/jpeg;base64,QUJD", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"data:image/png;base64,data:image/jpeg;base64,QUJD","target":0}})"},
      {"camera picture", [](ESDConnectionManager& m) { m.SetLiveImage("QUJD", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"data:image/png;base64,QUJD","target":0}})"},
      {"camera picture of a failed encode",
       [](ESDConnectionManager& m) { m.SetLiveImage("data:image/png;base64,", "k"); },
       R"({"context":"k","event":"setImage","payload":{"image":"data:image/png;base64,","target":0}})"},
      {"picture of a context to escape", [](ESDConnectionManager& m) { m.SetImage("QUJD", "a\"b\\c\n\xc3\xa9"); },
       "{\"context\":\"a\\\"b\\\\c\\n\xc3\xa9\",\"event\":\"setImage\","
       R"("payload":{"image":"data:image/png;base64,QUJD","target":0}})"},
      {"a dial's camera picture", [](ESDConnectionManager& m) { m.SetLiveFeedback("QUJD", "k"); },
       R"({"context":"k","event":"setFeedback","payload":{"full-canvas":"data:image/jpeg;base64,QUJD"}})"},
      {"a dial's built-in picture",
       [](ESDConnectionManager& m) { m.SetFeedbackImage("data:image/png;base64,QUJD", "k"); },
       R"({"context":"k","event":"setFeedback","payload":{"full-canvas":"data:image/png;base64,QUJD"}})"},
      {"a dial's title", [](ESDConnectionManager& m) { m.SetFeedbackTitle("Door", "k"); },
       R"({"context":"k","event":"setFeedback","payload":{"title":"Door"}})"},
      {"settings stored whole", [](ESDConnectionManager& m) { m.SetSettings({{"zoom", "1.2"}, {"x", "0"}}, "k"); },
       R"({"context":"k","event":"setSettings","payload":{"x":"0","zoom":"1.2"}})"},
      {"settings that are no object stored as none", [](ESDConnectionManager& m) { m.SetSettings("zoom", "k"); },
       R"({"context":"k","event":"setSettings","payload":{}})"},
      {"empty title", [](ESDConnectionManager& m) { m.SetTitle("", "k"); },
       R"({"context":"k","event":"setTitle","payload":{"target":0,"title":""}})"},
      {"connecting title", [](ESDConnectionManager& m) { m.SetTitle("..", "k"); },
       R"({"context":"k","event":"setTitle","payload":{"target":0,"title":".."}})"},
      {"status with a line feed",
       [](ESDConnectionManager& m) {
         // The payload is sent as given, so the line feed appears as the two-character escape \n
         // in the expected text.
         m.SendToPropertyInspector("error", "k", {{"state", "&#x26A0; Couldn't open input stream.\n"}});
       },
       R"({"action":"error","context":"k","event":"sendToPropertyInspector","payload":{"state":"&#x26A0; Couldn't open input stream.\n"}})"},
      {"status line", [](ESDConnectionManager& m) { m.SendInspectorLine("error", "k", "state", "&#x25B6; Open "); },
       R"({"action":"error","context":"k","event":"sendToPropertyInspector","payload":{"state":"&#x25B6; Open "}})"},
      {"payload copied whole, keys sorted",
       [](ESDConnectionManager& m) { m.SendToPropertyInspector("a", "k", {{"z", 0}, {"b", {{"y", true}, {"a", nullptr}}}}); },
       R"({"action":"a","context":"k","event":"sendToPropertyInspector","payload":{"b":{"a":null,"y":true},"z":0}})"},
      {"null payload", [](ESDConnectionManager& m) { m.SendToPropertyInspector("a", "k", nullptr); },
       R"({"action":"a","context":"k","event":"sendToPropertyInspector","payload":null})"},
      {"non-ASCII context echoed byte for byte",
       [](ESDConnectionManager& m) { m.SetTitle("?", "\xe3\x82\xad\xe3\x83\xbc/\xc3\xa9"); },
       "{\"context\":\"\xe3\x82\xad\xe3\x83\xbc/\xc3\xa9\",\"event\":\"setTitle\",\"payload\":{\"target\":0,\"title\":\"?\"}}"},
      {"quotes, backslashes and control characters escaped",
       [](ESDConnectionManager& m) { m.SetTitle("a\"b\\c\td\x01", "k"); },
       R"({"context":"k","event":"setTitle","payload":{"target":0,"title":"a\"b\\c\td\u0001"}})"},
      {"bad UTF-8 replaced instead of thrown", [](ESDConnectionManager& m) { m.SetTitle("x\xff", "k\xc3"); },
       "{\"context\":\"k\xef\xbf\xbd\",\"event\":\"setTitle\",\"payload\":{\"target\":0,\"title\":\"x\xef\xbf\xbd\"}}"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each send is checked against the very next message the host receives, so the cases run one
    // at a time in order.
    EXPECT_EQ(NextSent([&] { testCase.send(manager); }), testCase.text);
  }
}

// Four threads send 60 messages each, while the host sends 50 key presses that the event loop must
// read at the same time. Every message must arrive as one parseable JSON text with the content its
// context predicts.
TEST_F(LiveConnection, SendsFromManyThreadsArriveWhole) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 60;
  // The plugin serialises its sends, but nothing here depends on it: the manager
  // keeps no state a send changes, so even unserialised senders, racing the event
  // loop that reads and writes the same connection, must deliver whole messages.
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const std::string context = "t" + std::to_string(t) + "-" + std::to_string(i);
        // Sizes vary so that large and small frames interleave. For example, i = 1 gives 7920
        // bytes and i = 20 gives 1 + 158380 % 150000 = 8381 bytes, never more than 150000.
        const std::string image(static_cast<std::size_t>(1 + (i * 7919) % 150000), static_cast<char>('A' + t));
        if (i % 3 == 0) {
          manager.SetTitle(context, context);
        } else {
          manager.SetImage(image, context);
        }
      }
    });
  }
  for (int i = 0; i < 50; ++i) {
    host.KeyDown("during-" + std::to_string(i));
  }
  for (auto& sender : senders) {
    sender.join();
  }
  // 4 × 60 = 240 sends plus the registration makes 241 messages.
  const std::size_t expected = 1 + kThreads * kPerThread;  // with the registration
  ASSERT_TRUE(host.WaitFor([&](const std::vector<HostMessage>& all) { return all.size() >= expected; }, 60s));

  const auto all = host.Messages();
  EXPECT_EQ(all.size(), expected);
  for (std::size_t m = 1; m < all.size(); ++m) {
    const HostMessage& message = all[m];
    // A null json is what a message that failed to parse yields here, so this catches frames that
    // were cut or mixed together.
    ASSERT_FALSE(message.json.is_null()) << "not whole: " << message.text.substr(0, 80);
    const std::string context = message.Context();
    // Contexts look like "t3-47": the digit at index 1 is the thread and the number from index 3
    // is the send, which works only because there are fewer than ten threads.
    const int t = context[1] - '0';
    const int i = std::stoi(context.substr(3));
    if (i % 3 == 0) {
      EXPECT_EQ(message.json["payload"]["title"], context);
    } else {
      const std::string image(static_cast<std::size_t>(1 + (i * 7919) % 150000), static_cast<char>('A' + t));
      EXPECT_EQ(message.json["payload"]["image"], "data:image/png;base64," + image) << context;
    }
  }
  // The marker round trip makes sure every key press sent before it has been dispatched.
  EXPECT_EQ(CallsFor("{}").size(), 0u);
  // 50 key presses plus one marker. The "{}" frame itself calls no handler.
  EXPECT_EQ(plugin.Calls().size(), 51u);  // the key presses and one marker
}

// A host that stops reading, with a receive buffer as small as a busy one's.
class StalledHost : public LiveConnection {
protected:
  // An 8 KiB receive buffer, so that a host that pauses reading soon backs up the plugin's sends.
  StalledHost() : LiveConnection(8 * 1024) {}
};

// Keeps the messages of one context in arrival order.
std::vector<HostMessage> FromContext(const std::vector<HostMessage>& all, const std::string& context) {
  std::vector<HostMessage> found;
  for (const HostMessage& m : all) {
    if (m.Context() == context) found.push_back(m);
  }
  return found;
}

// The text a message shows its key: the picture, the title or the payload.
std::string Shown(const HostMessage& m) {
  // A message that is not an object, or has no payload, is treated as having a null payload, so
  // Shown never throws.
  const json payload = m.json.is_object() ? m.json.value("payload", json()) : json();
  if (m.Event() == "setImage") return GetStringField(payload, "image", "");
  if (m.Event() == "setTitle") return GetStringField(payload, "title", "");
  return payload.dump();
}

// Numbers of the texts that begin with head, in arrival order.
std::vector<int> Numbered(const std::vector<HostMessage>& messages, const std::string& head) {
  std::vector<int> numbers;
  for (const HostMessage& m : messages) {
    const std::string shown = Shown(m);
    // Only texts that start with head count. stoi reads the digits after it, so "000042-AAA…"
    // gives 42 and the status text {"state":"status 12"} gives 12.
    if (shown.compare(0, head.size(), head) == 0) numbers.push_back(std::stoi(shown.substr(head.size())));
  }
  return numbers;
}

bool Increasing(const std::vector<int>& numbers) {
  // greater_equal finds the first pair whose earlier number is not smaller. For example, {1, 3, 3}
  // fails at the two 3s, so repeats count as out of order too.
  return std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<int>()) == numbers.end();
}

// Picture, status and title sends may be thinned to the newest while the host is stalled, but what
// arrives must stay in order and end with the newest of each kind. Notices must all arrive, every
// one in order.
TEST_F(StalledHost, EveryInOrderMessageAndTheNewestOfEachKindArriveAfterTheStall) {
  constexpr int kPictures = 400;
  constexpr int kNoticeEvery = 20;
  // With the six-digit head each picture is about 8 KB. 400 of them for each key far exceed the 8
  // KiB receive buffer.
  const std::string padding(8000, 'A');  // about a key picture's size, twice over
  auto picture = [&](int index) {
    char head[16];
    // Zero padding gives every picture the same length, for example "000399-" followed by the
    // padding.
    std::snprintf(head, sizeof head, "%06d-", index);
    return head + padding;
  };
  const std::string imageHead = "data:image/png;base64,";

  // Reading is paused before any send, so everything below piles up on the plugin's side.
  host.PauseReading();
  // Far more than the socket and the library may hold: 3 MB per key, and a
  // status line with every picture.
  std::vector<std::thread> keys;
  for (const char* context : {"key-a", "key-b"}) {
    keys.emplace_back([&, context] {
      for (int i = 0; i < kPictures; ++i) {
        manager.SetLiveImage(picture(i), context);
        manager.SendInspectorLine("error", context, "state", "status " + std::to_string(i));
        // Only every twentieth iteration sends a title and a notice, which gives 20 of each per
        // key.
        if (i % kNoticeEvery != 0) continue;
        manager.SetTitle("title " + std::to_string(i), context);
        manager.SendToPropertyInspector("error", context, {{"notice", "notice " + std::to_string(i)}});
      }
    });
  }
  for (auto& key : keys) key.join();
  host.ResumeReading();

  const std::string lastPicture = imageHead + picture(kPictures - 1);
  const std::string lastStatus = json{{"state", "status " + std::to_string(kPictures - 1)}}.dump();
  // Done when the last picture and the last status have arrived for both keys: two kinds times two
  // keys makes 4.
  ASSERT_TRUE(host.WaitFor(
      [&](const std::vector<HostMessage>& all) {
        int done = 0;
        for (const HostMessage& m : all) {
          if (Shown(m) == lastPicture || Shown(m) == lastStatus) ++done;
        }
        return done == 4;
      },
      60s));
  std::size_t pictures = 0;
  for (const char* context : {"key-a", "key-b"}) {
    SCOPED_TRACE(context);
    const std::vector<HostMessage> messages = FromContext(host.Messages(), context);
    std::vector<int> everyNotice;
    // Expects 0, 20, …, 380 with none missing: notices are never thinned away.
    for (int i = 0; i < kPictures; i += kNoticeEvery) everyNotice.push_back(i);
    EXPECT_EQ(Numbered(messages, R"({"notice":"notice )"), everyNotice);
    for (const std::string& head : {imageHead, std::string("title "), std::string(R"({"state":"status )")}) {
      SCOPED_TRACE(head);
      const std::vector<int> shown = Numbered(messages, head);
      EXPECT_TRUE(Increasing(shown)) << "an older message after a newer one";
      ASSERT_FALSE(shown.empty());
      // The newest title is sent at i = 380, that is 400 − 20. The newest picture and status are
      // sent at 399.
      EXPECT_EQ(shown.back(), head == "title " ? kPictures - kNoticeEvery : kPictures - 1) << "not the newest";
    }
    // A line went with each picture that the kernel and the library held when
    // reading stopped, plus the newest: far fewer than the 400 that were sent.
    EXPECT_LT(Numbered(messages, R"({"state":"status )").size(), static_cast<std::size_t>(kPictures) / 2);
    pictures += Numbered(messages, imageHead).size();
  }
  // Likewise a few dozen pictures, not the 800 that were sent.
  EXPECT_LT(pictures, 200u);
}

// About 2 MB of notices are queued for a key while the host is not reading, and then the key is
// refused. Fewer than half of them may reach the host, because the ones still queued at that
// moment must be dropped.
TEST_F(StalledHost, AKeyRefusedWhileItsMessagesWaitGetsNoneOfThem) {
  constexpr int kNotices = 200;
  const json notice = {{"notice", std::string(10000, 'N')}};
  host.PauseReading();
  for (int i = 0; i < kNotices; ++i) manager.SendToPropertyInspector("error", "leaving", notice);
  // The key goes while its notices wait: those not yet handed to the socket
  // must never be written.
  Refuse("leaving");
  // The later title for another key is used as the marker that the queue has been worked through.
  manager.SetTitle("after", "staying");
  host.ResumeReading();
  ASSERT_TRUE(host.WaitForMessage("staying", [](const HostMessage&) { return true; }, 60s));
  const std::size_t written = FromContext(host.Messages(), "leaving").size();
  EXPECT_LT(written, static_cast<std::size_t>(kNotices) / 2) << "notices were written after the key was refused";
}

// For each kind of send, the current sender's message must be the only one to reach its key. A
// late message from a superseded sender must be refused at the gate and must not displace the
// queued current one.
TEST_F(StalledHost, ALateMessageOfASupersededSenderCostsTheCurrentSenderNothing) {
  constexpr std::uint64_t kSuperseded = 1;
  constexpr std::uint64_t kCurrent = 2;
  // Shaped like the manager's own sends: text, context, sender.
  using Send = std::function<void(ESDConnectionManager&, const std::string&, const std::string&, std::uint64_t)>;
  const struct {
    const char* context;
    Send current;
    Send late;
  } cases[] = {
      {"camera-picture", &ESDConnectionManager::SetLiveImage, &ESDConnectionManager::SetLiveImage},
      {"built-in-picture", &ESDConnectionManager::SetImage, &ESDConnectionManager::SetImage},
      {"title", &ESDConnectionManager::SetTitle, &ESDConnectionManager::SetTitle},
      {"status-line",
       [](ESDConnectionManager& m, const std::string& text, const std::string& context, std::uint64_t sender) {
         m.SendInspectorLine("error", context, "state", text, sender);
       },
       [](ESDConnectionManager& m, const std::string& text, const std::string& context, std::uint64_t sender) {
         m.SendInspectorLine("error", context, "state", text, sender);
       }},
      // A built-in picture drops the camera picture of its key, but not one of a sender it has no say over.
      {"camera-picture-then-built-in", &ESDConnectionManager::SetLiveImage, &ESDConnectionManager::SetImage},
  };

  host.PauseReading();
  // Two megabytes ahead of them, so that they wait in the outgoing queue.
  const json filler = {{"notice", std::string(10000, 'F')}};
  // 200 notices of 10000 bytes, sent while the host is not reading, so the messages below are
  // still queued when the gate decides.
  for (int i = 0; i < 200; ++i) manager.SendToPropertyInspector("error", "filler", filler);
  for (const auto& testCase : cases) {
    // Only the pair of this context and sender 1 is refused, so the current sender's message with
    // sender 2 still passes.
    RefuseSender(testCase.context, kSuperseded);
    testCase.current(manager, "current", testCase.context, kCurrent);
  }
  // Every late message is sent after all the current ones, so each one finds its key's current
  // message still waiting in the queue.
  for (const auto& testCase : cases) testCase.late(manager, "late", testCase.context, kSuperseded);
  // Camera pictures are written last, this one after every other.
  manager.SetLiveImage("QUJD", "last");
  host.ResumeReading();
  ASSERT_TRUE(host.WaitForMessage("last", [](const HostMessage&) { return true; }, 60s));

  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.context);
    const std::vector<HostMessage> messages = FromContext(host.Messages(), testCase.context);
    // Exactly one message per key: the current one arrived, and the late one neither arrived nor
    // took its place.
    EXPECT_EQ(messages.size(), 1u) << "the key lost its current message";
    for (const HostMessage& m : messages) EXPECT_NE(Shown(m).find("current"), std::string::npos) << m.text;
  }
  // The gate is asked only on the event loop's thread, never on the threads that send.
  for (const GateCall& call : GateCalls()) EXPECT_EQ(call.thread, eventLoop.get_id());
}

// Sends carry the sender token they were given, and sends without one carry 0. The gate is asked
// once for every send, on the event thread, in the order of the sends, including the send it
// refuses.
TEST_F(LiveConnection, TheGateIsAskedOnTheEventThreadWithTheSendersToken) {
  const std::uint64_t firstWorker = 7;
  const std::uint64_t secondWorker = 8;
  Refuse("gone");
  manager.SetTitle("t", "live", firstWorker);
  manager.SetImage("QUJD", "gone", firstWorker);
  manager.SetLiveImage("QUJD", "live", secondWorker);
  manager.SendToPropertyInspector("error", "live", {{"state", "s"}});
  // The registration and the three sends that the gate allows make 4 messages.
  ASSERT_TRUE(host.WaitFor([](const std::vector<HostMessage>& all) { return all.size() >= 4; }, 30s));
  EXPECT_EQ(CallsFor("{}").size(), 0u);  // a round trip: anything written late has arrived by now

  std::vector<std::string> events;
  for (const HostMessage& m : host.Messages()) {
    EXPECT_NE(m.Context(), "gone") << m.text;
    events.push_back(m.Event());
  }
  // The refused setImage for "gone" is missing, and the rest keep their send order.
  EXPECT_EQ(events, (std::vector<std::string>{"registerPlugin", "setTitle", "setImage", "sendToPropertyInspector"}));

  const auto calls = GateCalls();
  ASSERT_EQ(calls.size(), 4u);
  const std::pair<std::string, std::uint64_t> expected[] = {
      {"live", firstWorker}, {"gone", firstWorker}, {"live", secondWorker}, {"live", 0}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].context, expected[i].first) << i;
    EXPECT_EQ(calls[i].sender, expected[i].second) << i;
    EXPECT_EQ(calls[i].thread, eventLoop.get_id()) << i;
  }
}

TEST(ConnectionManager, SendsOutsideAnOpenConnectionAreDropped) {
  HostSimulator host{ListenOnly()};
  RecordingPlugin plugin;
  ESDConnectionManager manager(host.Port(), "uuid", "registerPlugin", &plugin);
  plugin.connectionManager = &manager;

  auto sendAll = [&manager] {
    manager.SetTitle("t", "k");
    manager.SetImage("QUJD", "k");
    manager.SendToPropertyInspector("error", "k", {{"state", "s"}});
  };
  // The manager has not run yet, so these sends must be dropped without error.
  sendAll();  // before Run: nothing to send through yet

  std::thread eventLoop([&] { manager.Run(); });
  // The first message is the registration, which shows the connection is open before the host
  // closes it.
  ASSERT_TRUE(host.WaitFor([](const std::vector<HostMessage>& all) { return !all.empty(); }, 30s));
  host.CloseConnection();
  eventLoop.join();  // Run returns once the host has closed

  // Run has returned, so these sends find no open connection and must be dropped.
  sendAll();  // after the end: as from a worker still running
  ASSERT_EQ(host.Messages().size(), 1u);
  // Only the registration ever reached the host, giving the event and the uuid.
  EXPECT_EQ(host.Messages()[0].text, R"({"event":"registerPlugin","uuid":"uuid"})");
}

// Ports outside 0 to 65535 make Run return without connecting. A send afterwards is dropped, and
// no handler is ever called.
TEST(ConnectionManager, RunReturnsAtOnceForPortsOutOfRange) {
  RecordingPlugin plugin;
  for (int port : {-1, 65536, 1 << 30}) {
    SCOPED_TRACE(port);
    ESDConnectionManager manager(port, "uuid", "registerPlugin", &plugin);
    manager.Run();
    manager.SetTitle("t", "k");
  }
  EXPECT_TRUE(plugin.Calls().empty());
}

}  // namespace
