/*
 * Plays the host on a WebSocket and HTTP server on 127.0.0.1. Each connection opens as an unknown
 * peer, and its first text message registers it as the plugin, a settings page (inspector) or a
 * deck page. Later messages go to OnPluginCommand, OnInspectorCommand or OnPageRequest, which
 * change the DeckModel and pass notices on through SendToPlugin, SendToInspectors and SendToPages.
 * The connections map, the plugin handle, the global settings and the copied key are shared by all
 * handlers. Listen must run before any peer connects, because the Host and Origin checks compare
 * against the port it stores.
 */
#include "deck/host_server.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace deck {
namespace {

using nlohmann::json;

// Returns an empty string when the value is not an object, the key is missing or its value is not
// a string, so callers treat "" as absent.
std::string Text(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a copy of the member, or JSON null when the object or the member is missing.
json Member(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() ? *found : json(nullptr);
}

// A missing or non-integer "key" becomes -1, which ValidKey then refuses.
int KeyIndex(const json& message) {
  const json index = Member(message, "key");
  return index.is_number_integer() ? index.get<int>() : -1;
}

// The array follows the order of the Peer enumerators, kUnknown through kPage, and is indexed by
// the enum's value.
const char* PeerName(int peer) {
  static const char* const kNames[] = {"unknown", "plugin", "inspector", "page"};
  return kNames[peer];
}

// Pictures make a trace unreadable; their start tells enough. A key's picture
// is its payload's "image", a dial's its layout items ("full-canvas", ...).
json ShortenImages(json message) {
  // Only top-level string members of an object payload are shortened. Anything else passes through
  // unchanged.
  if (!message.is_object() || !message.contains("payload") || !message["payload"].is_object()) return message;
  for (auto& [name, value] : message["payload"].items()) {
    // Strings of 48 characters or fewer stay whole. A 10000-character data URL becomes its first
    // 48 characters plus "...(10000 characters)". Long strings that are not data URLs stay whole.
    if (!value.is_string() || value.get<std::string>().size() <= 48) continue;
    const std::string text = value.get<std::string>();
    if (text.rfind("data:", 0) == 0) value = text.substr(0, 48) + "...(" + std::to_string(text.size()) + " characters)";
  }
  return message;
}

// A turn of more detents than this in one event is no turn of a hand.
constexpr int kMaxTicks = 100;

// The fields of a dial event from the deck page, checked at the door; null
// when they make no event of a dial.
json DialFields(const std::string& event, const json& request) {
  // Press and release carry no fields. The empty object is still not null, so the event is
  // accepted.
  if (event == "dialDown" || event == "dialUp") return json::object();
  if (event == "dialRotate") {
    const json ticks = Member(request, "ticks");
    // Ticks must be a nonzero integer from -100 to 100: -3 passes, while 0 or 101 gives null.
    // "pressed" is true only when the page sent literally true.
    if (!ticks.is_number_integer() || ticks == 0 || std::abs(ticks.get<int>()) > kMaxTicks) return nullptr;
    return {{"ticks", ticks}, {"pressed", Member(request, "pressed") == true}};
  }
  if (event == "touchTap") {
    const json position = Member(request, "tapPos");
    if (!position.is_array() || position.size() != 2 || !position[0].is_number_integer() ||
        !position[1].is_number_integer())
      return nullptr;
    const int x = position[0].get<int>();
    const int y = position[1].get<int>();
    // The tap must fall inside one dial's canvas: with 200 by 100, [199, 99] passes and [200, 0]
    // is refused.
    if (x < 0 || x >= kDialCanvas.width || y < 0 || y >= kDialCanvas.height) return nullptr;
    return {{"tapPos", {x, y}}, {"hold", Member(request, "hold") == true}};
  }
  // Any other event name is no dial event, and the caller drops it.
  return nullptr;
}

// A page a slow browser tab cannot keep up with loses key pictures, not memory.
constexpr std::size_t kMaxPageBacklog = 4 * 1024 * 1024;

}  // namespace

// The fail handler shares OnClose, which returns at once for a handle that never opened. Access
// and error logging are silenced.
HostServer::HostServer(DeckModel& deck, const PluginManifest& manifest, HostOptions options)
    : deck(deck), manifest(manifest), options(std::move(options)) {
  server.clear_access_channels(websocketpp::log::alevel::all);
  server.clear_error_channels(websocketpp::log::elevel::all);
  server.init_asio();
  server.set_reuse_addr(true);
  server.set_validate_handler([this](Handle handle) { return OnValidate(handle); });
  server.set_http_handler([this](Handle handle) { OnHttp(handle); });
  server.set_open_handler([this](Handle handle) { OnOpen(handle); });
  server.set_close_handler([this](Handle handle) { OnClose(handle); });
  server.set_fail_handler([this](Handle handle) { OnClose(handle); });
  server.set_message_handler([this](Handle handle, Server::message_ptr message) { OnMessage(handle, message); });
  // Uses this->options because the parameter was moved from. A trace file that cannot be opened
  // only warns, and Trace checks is_open.
  if (!this->options.traceFile.empty()) {
    trace.open(this->options.traceFile, std::ios::out | std::ios::trunc);
    if (!trace) std::cerr << "keycam deck: cannot write the trace " << this->options.traceFile << "\n";
  }
}

// Port 0 lets the system pick a free port. The port actually bound is read back and stored, and
// the Host and Origin checks depend on it. Any failure throws runtime_error.
int HostServer::Listen(int requestedPort) {
  const auto address = websocketpp::lib::asio::ip::make_address("127.0.0.1");
  websocketpp::lib::error_code error;
  server.listen(websocketpp::lib::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(requestedPort)), error);
  // Accepting starts only when listen succeeded; either error ends in the throw below.
  if (!error) server.start_accept(error);
  if (error) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(requestedPort) + ": " + error.message());
  }
  websocketpp::lib::asio::error_code endpointError;
  port = server.get_local_endpoint(endpointError).port();
  if (endpointError) throw std::runtime_error("cannot read the listening port: " + endpointError.message());
  return port;
}

// Errors are ignored. Closing connections only starts the handshake, and each one reaches OnClose
// later.
void HostServer::Close() {
  websocketpp::lib::error_code ignored;
  server.stop_listening(ignored);
  for (const auto& [handle, connection] : connections) {
    server.close(handle, websocketpp::close::status::going_away, "deck closing", ignored);
  }
}

// The status shows in PluginState until a new plugin registration resets it.
void HostServer::PluginExited(int status) {
  pluginExitStatus = status;
  std::cout << "keycam deck: the plugin exited with status " << status << std::endl;
  SendToPages({{"event", "pluginChanged"}, {"plugin", PluginState()}});
}

// Browsers send the page's origin; the plugin sends none. Refusing foreign
// origins keeps other web sites from driving the keys (a key release launches
// a program).
bool HostServer::OnValidate(Handle handle) {
  // Runs on every WebSocket upgrade. A false return refuses the connection with 403.
  const auto connection = server.get_con_from_hdl(handle);
  const std::string origin = connection->get_request_header("Origin");
  const bool allowed = AllowedHost(connection->get_request_header("Host")) &&
                       (origin.empty() || origin == "http://127.0.0.1:" + std::to_string(port) ||
                        origin == "http://localhost:" + std::to_string(port));
  if (!allowed) connection->set_status(websocketpp::http::status_code::forbidden);
  return allowed;
}

bool HostServer::AllowedHost(const std::string& host) const {
  // A name other than these would be a name that resolves here by accident
  // or by design (DNS rebinding).
  return host == "127.0.0.1:" + std::to_string(port) || host == "localhost:" + std::to_string(port);
}

// Cache-Control goes on first, so refusals carry it too. The Host check comes before the method
// check.
void HostServer::OnHttp(Handle handle) {
  const auto connection = server.get_con_from_hdl(handle);
  connection->append_header("Cache-Control", "no-store");
  const std::string method = connection->get_request().get_method();
  if (!AllowedHost(connection->get_request_header("Host"))) {
    connection->set_status(websocketpp::http::status_code::forbidden);
    return;
  }
  if (method != "GET" && method != "HEAD") {
    connection->set_status(websocketpp::http::status_code::method_not_allowed);
    return;
  }
  // FileForTarget maps the request into the web roots. No match and an unreadable file both give
  // 404.
  const auto file = FileForTarget(connection->get_resource(), options.roots);
  const auto content = file ? ReadWholeFile(*file) : std::nullopt;
  if (!content) {
    connection->set_status(websocketpp::http::status_code::not_found);
    connection->set_body("not found\n");
    return;
  }
  connection->append_header("Content-Type", ContentTypeFor(*file));
  connection->set_body(*content);
  connection->set_status(websocketpp::http::status_code::ok);
}

// A new connection stays kUnknown with no context until its first text message registers it.
void HostServer::OnOpen(Handle handle) { connections[handle] = Connection(); }

void HostServer::OnClose(Handle handle) {
  const auto found = connections.find(handle);
  if (found == connections.end()) return;
  // Copies the entry before erasing it, because erase invalidates found.
  const Connection connection = found->second;
  connections.erase(found);
  // Handles are weak pointers, so two owner_before checks test for the same connection. A plugin
  // connection that a newer registration replaced is closed without clearing the current plugin.
  if (connection.peer == Peer::kPlugin && plugin && !plugin->owner_before(handle) && !handle.owner_before(*plugin)) {
    plugin.reset();
    SendToPages({{"event", "pluginChanged"}, {"plugin", PluginState()}});
  } else if (connection.peer == Peer::kInspector) {
    // Tells the plugin a settings page went away, but only while its key still holds that context.
    const int key = deck.FindContext(connection.context);
    if (key >= 0) SendToPlugin(deck.InspectorEvent("propertyInspectorDidDisappear", key));
  }
}

void HostServer::OnMessage(Handle handle, Server::message_ptr message) {
  // Binary frames are ignored. Parsing without exceptions turns bad JSON into a value that is not
  // an object, which is dropped.
  if (message->get_opcode() != websocketpp::frame::opcode::text) return;
  const auto found = connections.find(handle);
  if (found == connections.end()) return;
  const json parsed = json::parse(message->get_payload(), nullptr, false);
  if (!parsed.is_object()) return;
  Connection& connection = found->second;
  // A message that registers nothing leaves the peer unknown, so its next message is tried as a
  // registration again.
  if (connection.peer == Peer::kUnknown) {
    OnRegistration(handle, connection, parsed);
    // Tracing after registration labels the message with the new peer, so a plugin's registration
    // is traced as "plugin". Page traffic is never traced.
    if (connection.peer != Peer::kPage) Trace("in", connection.peer, parsed);
    return;
  }
  if (connection.peer != Peer::kPage) Trace("in", connection.peer, parsed);
  switch (connection.peer) {
    case Peer::kUnknown: break;
    case Peer::kPlugin: OnPluginCommand(parsed); break;
    case Peer::kInspector: OnInspectorCommand(connection, parsed); break;
    case Peer::kPage: OnPageRequest(handle, parsed); break;
  }
}

void HostServer::OnRegistration(Handle handle, Connection& connection, const json& message) {
  const std::string event = Text(message, "event");
  const std::string uuid = Text(message, "uuid");
  // The plugin must send both the expected event and the manifest's uuid. A settings page's uuid
  // must be a key context on the deck.
  if (event == options.registerPluginEvent && uuid == manifest.uuid) {
    connection.peer = Peer::kPlugin;
    // A second plugin registration takes over the plugin handle. The older connection stays in the
    // map but no longer receives anything.
    plugin = handle;
    pluginExitStatus.reset();
    std::cout << "keycam deck: the plugin registered" << std::endl;
    SendToPlugin(deck.DeviceDidConnect());
    // After deviceDidConnect the plugin gets willAppear for each occupied key, including keys
    // placed before it connected.
    for (int key = 0; key < deck.KeyCount(); ++key) {
      if (!deck.At(key).context.empty()) SendToPlugin(deck.KeyEvent("willAppear", key));
    }
    SendToPages({{"event", "pluginChanged"}, {"plugin", PluginState()}});
  } else if (event == options.registerInspectorEvent && deck.FindContext(uuid) >= 0) {
    connection.peer = Peer::kInspector;
    connection.context = uuid;
    SendToPlugin(deck.InspectorEvent("propertyInspectorDidAppear", deck.FindContext(uuid)));
  } else if (event == "registerDeck") {
    connection.peer = Peer::kPage;
    Send(handle, DeckState());
  }
}

void HostServer::OnPluginCommand(const json& message) {
  const std::string event = Text(message, "event");
  const std::string context = Text(message, "context");
  const json payload = Member(message, "payload");
  const int key = deck.FindContext(context);

  // Global settings use the plugin's uuid as their context, not a key's context.
  if (event == "setGlobalSettings" || event == "getGlobalSettings") {
    if (context != manifest.uuid) return;
    if (event == "setGlobalSettings") SetGlobalSettings(payload, Peer::kPlugin);
    else SendToPlugin({{"event", "didReceiveGlobalSettings"}, {"payload", {{"settings", globalSettings}}}});
    return;
  }
  if (event == "logMessage") {
    std::cout << "keycam deck: plugin log: " << Text(payload, "message") << std::endl;
    return;
  }
  if (event == "openUrl") {
    // The deck opens nothing; it says what the host would have opened.
    std::cout << "keycam deck: the plugin asks to open " << Text(payload, "url") << std::endl;
    return;
  }
  // key is -1 here when FindContext found no key for the context.
  if (key < 0) return;  // commands for a context that is not on the deck go nowhere

  if (event == "setTitle") {
    deck.At(key).title = Text(payload, "title");
    SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}});
  } else if (event == "setImage") {
    deck.At(key).image = Text(payload, "image");
    // Pictures and layouts are droppable, so a page that falls behind loses them rather than
    // titles or settings.
    SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}}, true);
  } else if (event == "setFeedback") {
    // Only a dial has a layout; each item given replaces that item alone.
    if (!deck.IsDial(key) || !payload.is_object()) return;
    // Merges item by item: items not named in the payload keep their earlier values.
    for (const auto& [item, value] : payload.items()) deck.At(key).feedback[item] = value;
    SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}}, true);
  } else if (event == "sendToPropertyInspector") {
    // Relayed to every settings page open for this context.
    SendToInspectors(context, {{"action", Member(message, "action")},
                               {"context", context},
                               {"event", "sendToPropertyInspector"},
                               {"payload", payload}});
  } else if (event == "setSettings") {
    SetSettings(key, payload, Peer::kPlugin);
  } else if (event == "getSettings") {
    SendToPlugin(deck.KeyEvent("didReceiveSettings", key));
  } else if (event == "showAlert" || event == "showOk") {
    // Only the deck pages see the flash; "index" is the key's raw index.
    SendToPages({{"event", "keyFlash"}, {"index", key}, {"kind", event == "showOk" ? "ok" : "alert"}});
  }
}

void HostServer::OnInspectorCommand(const Connection& connection, const json& message) {
  const std::string event = Text(message, "event");
  const std::string context = Text(message, "context");
  const json payload = Member(message, "payload");

  if (event == "setGlobalSettings") {
    if (context == manifest.uuid) SetGlobalSettings(payload, Peer::kInspector);
    return;
  }
  if (event == "getGlobalSettings") {
    if (context == manifest.uuid) {
      // The reply goes to every settings page on this connection's context, not only to the one
      // that asked.
      SendToInspectors(connection.context,
                       {{"event", "didReceiveGlobalSettings"}, {"payload", {{"settings", globalSettings}}}});
    }
    return;
  }
  if (event == "openUrl" || event == "logMessage") {
    std::cout << "keycam deck: settings page " << event << ": " << payload.dump() << std::endl;
    return;
  }
  // A settings page speaks only for the key it was opened for.
  const int key = deck.FindContext(connection.context);
  // A page naming another context, or a page whose key was removed, is ignored.
  if (key < 0 || context != connection.context) return;

  if (event == "setSettings") {
    SetSettings(key, payload, Peer::kInspector);
  } else if (event == "getSettings") {
    SendToInspectors(context, deck.KeyEvent("didReceiveSettings", key));
  } else if (event == "sendToPlugin") {
    // The action comes from the deck, not from the page. A payload that is not an object is sent
    // as {}.
    SendToPlugin({{"action", deck.At(key).action},
                  {"context", context},
                  {"event", "sendToPlugin"},
                  {"payload", payload.is_object() ? payload : json::object()}});
  }
}

void HostServer::OnPageRequest(Handle handle, const json& message) {
  const std::string event = Text(message, "event");
  const int key = KeyIndex(message);
  if (event == "registerDeck") {
    Send(handle, DeckState());
    return;
  }
  // Every request except registerDeck needs a valid key; -1 from KeyIndex stops here.
  if (!deck.ValidKey(key)) return;
  if (event == "placeAction") {
    const std::string action = Text(message, "action");
    // An unknown action, the wrong kind of control, or an empty result from Place ends the request
    // with no notices.
    if (!Fits(manifest.FindAction(action), key) || deck.Place(key, action, json::object()).empty()) return;
    SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}});
    SendToPlugin(deck.KeyEvent("willAppear", key));
  } else if (event == "copyAction") {
    // As the host does: the copy is the key as it is now, settings included.
    if (!deck.At(key).context.empty())
      copied = Copied{deck.At(key).context, deck.At(key).action, deck.At(key).settings};
  } else if (event == "pasteAction") {
    // A paste over a block that holds the copied key leaves that key as it is.
    if (!copied || deck.At(key).context == copied->context) return;
    if (!Fits(manifest.FindAction(copied->action), key)) return;
    // Pasting over a key replaces what it held.
    RemoveAction(key);
    if (deck.Place(key, copied->action, copied->settings).empty()) return;
    SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}});
    SendToPlugin(deck.KeyEvent("willAppear", key));
  } else if (event == "removeAction") {
    RemoveAction(key);
  } else if ((event == "keyDown" || event == "keyUp") && !deck.IsDial(key) && !deck.At(key).context.empty()) {
    SendToPlugin(deck.KeyEvent(event, key));
  } else if (deck.IsDial(key) && !deck.At(key).context.empty()) {
    const json fields = DialFields(event, message);
    if (!fields.is_null()) SendToPlugin(deck.DialEvent(event, key, fields));
  }
}

// As the host: an action goes only where its manifest's "Controllers" let it.
bool HostServer::Fits(const ManifestAction* action, int key) const {
  // A null action, meaning a uuid the manifest lacks, never fits.
  return action && (deck.IsDial(key) ? action->onDials : action->onKeys);
}

void HostServer::SetSettings(int key, const json& settings, Peer from) {
  // Settings that are not an object are stored as {}.
  deck.At(key).settings = settings.is_object() ? settings : json::object();
  SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}});
  // The other side learns of the change; the sender already knows.
  const json notice = deck.KeyEvent("didReceiveSettings", key);
  // From a settings page the notice goes to the plugin. From the plugin it goes to that key's
  // settings pages.
  if (from == Peer::kInspector) SendToPlugin(notice);
  else SendToInspectors(deck.At(key).context, notice);
}

void HostServer::SetGlobalSettings(const json& settings, Peer from) {
  globalSettings = settings.is_object() ? settings : json::object();
  const json notice = {{"event", "didReceiveGlobalSettings"}, {"payload", {{"settings", globalSettings}}}};
  if (from == Peer::kInspector) {
    SendToPlugin(notice);
  } else {
    // Global settings from the plugin reach every settings page, whatever key it edits.
    for (const auto& [handle, connection] : connections) {
      if (connection.peer == Peer::kInspector) Send(handle, notice);
    }
  }
}

void HostServer::RemoveAction(int key) {
  if (deck.At(key).context.empty()) return;
  // willDisappear is built while the key still holds its action, and the context is copied before
  // Clear wipes it.
  SendToPlugin(deck.KeyEvent("willDisappear", key));
  const std::string context = deck.At(key).context;
  // The host closes the settings page of a removed key.
  websocketpp::lib::error_code ignored;
  for (auto& [handle, connection] : connections) {
    if (connection.peer == Peer::kInspector && connection.context == context) {
      // Clearing the context first means the closing page no longer matches this context in
      // SendToInspectors or OnInspectorCommand.
      connection.context.clear();
      server.close(handle, websocketpp::close::status::normal, "action removed", ignored);
    }
  }
  deck.Clear(key);
  SendToPages({{"event", "keyChanged"}, {"key", deck.KeyForPage(key)}});
}

void HostServer::SendToPlugin(const json& message) {
  // With no plugin registered, the message is dropped and not traced.
  if (!plugin) return;
  Trace("out", Peer::kPlugin, message);
  Send(*plugin, message);
}

void HostServer::SendToInspectors(const std::string& context, const json& message) {
  for (const auto& [handle, connection] : connections) {
    if (connection.peer == Peer::kInspector && connection.context == context) {
      Trace("out", Peer::kInspector, message);
      Send(handle, message);
    }
  }
}

void HostServer::SendToPages(const json& message, bool droppable) {
  // Serialised once for all pages. Handles that have expired are skipped through the error code.
  const std::string text = message.dump();
  for (const auto& [handle, connection] : connections) {
    if (connection.peer != Peer::kPage) continue;
    websocketpp::lib::error_code error;
    const auto page = server.get_con_from_hdl(handle, error);
    // Droppable messages skip a page with more than 4 MiB of unsent data. Other messages are
    // always queued.
    if (error || (droppable && page->get_buffered_amount() > kMaxPageBacklog)) continue;
    page->send(text, websocketpp::frame::opcode::text);
  }
}

void HostServer::Send(Handle handle, const json& message) {
  websocketpp::lib::error_code ignored;
  // Send failures, such as an already closed connection, are ignored.
  server.send(handle, message.dump(), websocketpp::frame::opcode::text, ignored);
}

void HostServer::Trace(const char* direction, Peer peer, const json& message) {
  if (!trace.is_open()) return;
  // Writes one JSON object per line, flushed after each message.
  trace << json{{"direction", direction}, {"peer", PeerName(int(peer))}, {"message", ShortenImages(message)}}.dump()
        << std::endl;
}

// "connected" is true while a plugin handle is held. "exitStatus" is null until PluginExited and
// again after the next registration.
json HostServer::PluginState() const {
  return {{"name", manifest.name},
          {"uuid", manifest.uuid},
          {"connected", plugin.has_value()},
          {"exitStatus", pluginExitStatus ? json(*pluginExitStatus) : json(nullptr)}};
}

// The full snapshot a page gets when it registers: grid, dial canvas, plugin state, the manifest's
// actions and every key.
json HostServer::DeckState() const {
  json actions = json::array();
  for (const auto& action : manifest.actions) {
    actions.push_back({{"uuid", action.uuid},
                       {"name", action.name},
                       {"tooltip", action.tooltip},
                       {"icon", action.icon},
                       {"image", action.stateImage},
                       {"propertyInspectorPath", action.propertyInspectorPath}});
  }
  json keys = json::array();
  for (int key = 0; key < deck.KeyCount(); ++key) keys.push_back(deck.KeyForPage(key));
  return {{"event", "deckState"},
          {"port", port},
          {"device", deck.DeviceId()},
          {"deviceInfo", deck.DeviceInfo()},
          {"columns", deck.Columns()},
          {"rows", deck.Rows()},
          {"keySide", deck.KeySide()},
          {"dials", deck.DialCount()},
          {"dialCanvas", {{"width", kDialCanvas.width}, {"height", kDialCanvas.height}}},
          {"info", options.info},
          {"registerEvent", options.registerInspectorEvent},
          {"plugin", PluginState()},
          {"actions", actions},
          {"keys", keys}};
}

}  // namespace deck
