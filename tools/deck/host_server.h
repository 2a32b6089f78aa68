#pragma once

#include "deck/deck_model.h"
#include "deck/manifest.h"
#include "deck/web_files.h"

#include <nlohmann/json.hpp>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace deck {

struct HostOptions {
  std::string registerPluginEvent = "registerPlugin";
  std::string registerInspectorEvent = "registerPropertyInspector";
  nlohmann::json info;  // what the plugin gets as "-info" and the settings page as info
  WebRoots roots;
  std::string traceFile;  // empty: no trace
};

// Plays the host on 127.0.0.1: one port carries the plugin's connection, the
// settings pages' connections (both speaking the host's protocol) and the deck
// pages (a small protocol of their own), and serves the pages over HTTP.
// Everything runs on the thread that calls Run().
class HostServer {
public:
  using Server = websocketpp::server<websocketpp::config::asio>;

  HostServer(DeckModel& deck, const PluginManifest& manifest, HostOptions options);

  // Binds 127.0.0.1:port (0: any free port) and returns the port.
  int Listen(int port);
  websocketpp::lib::asio::io_service& Io() { return server.get_io_service(); }
  void Run() { server.run(); }
  // Stops listening and closes every connection; Run returns once they are gone
  // and no other work is left.
  void Close();

  // Tells the deck pages that the plugin's process has ended.
  void PluginExited(int status);

private:
  enum class Peer { kUnknown, kPlugin, kInspector, kPage };
  struct Connection {
    Peer peer = Peer::kUnknown;
    std::string context;  // settings pages: the key context they edit
  };
  using Handle = websocketpp::connection_hdl;

  bool OnValidate(Handle handle);
  void OnHttp(Handle handle);
  void OnOpen(Handle handle);
  void OnClose(Handle handle);
  void OnMessage(Handle handle, Server::message_ptr message);

  void OnRegistration(Handle handle, Connection& connection, const nlohmann::json& message);
  void OnPluginCommand(const nlohmann::json& message);
  void OnInspectorCommand(const Connection& connection, const nlohmann::json& message);
  void OnPageRequest(Handle handle, const nlohmann::json& message);

  // Settings and global settings work alike from the plugin and from a settings page.
  void SetSettings(int key, const nlohmann::json& settings, Peer from);
  void SetGlobalSettings(const nlohmann::json& settings, Peer from);
  void RemoveAction(int key);
  bool Fits(const ManifestAction* action, int key) const;

  void SendToPlugin(const nlohmann::json& message);
  void SendToInspectors(const std::string& context, const nlohmann::json& message);
  void SendToPages(const nlohmann::json& message, bool droppable = false);
  void Send(Handle handle, const nlohmann::json& message);
  void Trace(const char* direction, Peer peer, const nlohmann::json& message);

  bool AllowedHost(const std::string& host) const;
  nlohmann::json DeckState() const;
  nlohmann::json PluginState() const;

  DeckModel& deck;
  const PluginManifest& manifest;
  HostOptions options;
  Server server;
  int port = 0;
  std::map<Handle, Connection, std::owner_less<Handle>> connections;
  std::optional<Handle> plugin;
  std::optional<int> pluginExitStatus;
  nlohmann::json globalSettings = nlohmann::json::object();
  // The key last copied on the deck page: its action and settings as they were then.
  struct Copied {
    std::string context;
    std::string action;
    nlohmann::json settings;
  };
  std::optional<Copied> copied;
  std::ofstream trace;
};

}  // namespace deck
