#include "host/ESDConnectionManager.h"

#include "host/host_messages.h"

#include <functional>
#include <utility>

ESDConnectionManager::ESDConnectionManager(int port, const std::string& pluginUUID, const std::string& registerEvent,
                                           ESDBasePlugin* plugin)
    : port(port), pluginUUID(pluginUUID), registerEvent(registerEvent), plugin(plugin) {}

void ESDConnectionManager::Run() {
  using std::placeholders::_1;
  using std::placeholders::_2;
  try {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);

    client.init_asio();

    client.set_open_handler(std::bind(&ESDConnectionManager::OnOpen, this, &client, _1));
    client.set_fail_handler(std::bind(&ESDConnectionManager::OnFail, this, &client, _1));
    client.set_close_handler(std::bind(&ESDConnectionManager::OnClose, this, &client, _1));
    client.set_message_handler(std::bind(&ESDConnectionManager::OnMessage, this, _1, _2));

    const std::string uri = "ws://127.0.0.1:" + std::to_string(port);
    websocketpp::lib::error_code error;
    Client::connection_ptr connection = client.get_connection(uri, error);
    if (error) {
      return;
    }
    // Stored before the connection opens: sends until then fail quietly.
    connectionHandle = connection->get_handle();
    client.connect(connection);
    client.run();
  } catch (const websocketpp::exception&) {
    // The host link is gone either way; the entry point ends the process.
  }
}

void ESDConnectionManager::SetTitle(const std::string& title, const std::string& context) {
  Send(SetTitleMessage(title, context));
}

void ESDConnectionManager::SetImage(const std::string& image, const std::string& context) {
  Send(SetImageMessage(image, context));
}

void ESDConnectionManager::SendToPropertyInspector(const std::string& action, const std::string& context,
                                                   const nlohmann::json& payload) {
  Send(SendToPropertyInspectorMessage(action, context, payload));
}

void ESDConnectionManager::OnOpen(Client*, websocketpp::connection_hdl) {
  Send(RegistrationMessage(registerEvent, pluginUUID));
}

void ESDConnectionManager::OnFail(Client*, websocketpp::connection_hdl) {}

void ESDConnectionManager::OnClose(Client*, websocketpp::connection_hdl) {}

void ESDConnectionManager::OnMessage(websocketpp::connection_hdl, Client::message_ptr message) {
  try {
    if (!message || message->get_opcode() != websocketpp::frame::opcode::text) {
      return;
    }
    DispatchHostMessage(message->get_payload(), *plugin);
  } catch (...) {
    // One bad message or failing handler must not cost the connection.
  }
}

void ESDConnectionManager::Send(const nlohmann::json& message) {
  websocketpp::lib::error_code ignored;
  client.send(connectionHandle, SerializeMessage(message), websocketpp::frame::opcode::text, ignored);
}
