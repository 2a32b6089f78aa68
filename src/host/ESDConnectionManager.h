#pragma once

#include "host/ESDBasePlugin.h"

#include <nlohmann/json.hpp>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <string>

// Owns the one WebSocket connection to the host. Run() blocks for its life;
// the send operations may be called from any thread (callers serialise them).
class ESDConnectionManager {
public:
  ESDConnectionManager(int port, const std::string& pluginUUID, const std::string& registerEvent,
                       ESDBasePlugin* plugin);

  void Run();

  void SetTitle(const std::string& title, const std::string& context);
  void SetImage(const std::string& image, const std::string& context);
  void SendToPropertyInspector(const std::string& action, const std::string& context, const nlohmann::json& payload);

private:
  using Client = websocketpp::client<websocketpp::config::asio_client>;

  void OnOpen(Client* client, websocketpp::connection_hdl handle);
  void OnFail(Client* client, websocketpp::connection_hdl handle);
  void OnClose(Client* client, websocketpp::connection_hdl handle);
  void OnMessage(websocketpp::connection_hdl handle, Client::message_ptr message);
  void Send(const nlohmann::json& message);

  int port;
  std::string pluginUUID;
  std::string registerEvent;
  websocketpp::connection_hdl connectionHandle;
  Client client;
  ESDBasePlugin* plugin;
};
