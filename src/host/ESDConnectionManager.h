#pragma once

#include "host/ESDBasePlugin.h"
#include "host/outgoing_queue.h"

#include <nlohmann/json.hpp>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_no_tls_client.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Owns the one WebSocket connection to the host. Run() blocks for its life,
// and only its thread (the event thread) touches the connection: the send
// operations may be called from any thread and hand their message over to it.
class ESDConnectionManager {
public:
  // Asked on the event thread just before a message for a key is written, and
  // when a message of another sender would take a waiting one's place: false
  // drops the message. sender is what the caller of the send passed.
  using ContextGate = std::function<bool(const std::string& context, std::uint64_t sender)>;

  ESDConnectionManager(int port, const std::string& pluginUUID, const std::string& registerEvent,
                       ESDBasePlugin* plugin);

  // Set before Run; without one every message is written.
  void SetContextGate(ContextGate gate);

  void Run();

  // Of the messages below, those that wait for a slow host are merged: only
  // the newest title, built-in picture, camera picture and line of each field
  // of a key waits (see OutgoingQueue).
  void SetTitle(const std::string& title, const std::string& context, std::uint64_t sender = 0);
  // A built-in picture: it drops the key's waiting camera picture, and no
  // camera picture takes its place.
  void SetImage(const std::string& image, const std::string& context, std::uint64_t sender = 0);
  // A camera picture: when the host reads slower than pictures come, only the
  // newest one of each key waits for it.
  void SetLiveImage(const std::string& image, const std::string& context, std::uint64_t sender = 0);
  // A dial's part of the touch strip, through its layout's items: the title,
  // one of keycam's own pictures as a data URL, or a camera picture (base64
  // JPEG). They wait as a key's title, built-in picture and camera picture do.
  void SetFeedbackTitle(const std::string& title, const std::string& context, std::uint64_t sender = 0);
  void SetFeedbackImage(const std::string& dataUrl, const std::string& context, std::uint64_t sender = 0);
  void SetLiveFeedback(const std::string& base64Jpeg, const std::string& context, std::uint64_t sender = 0);
  // One line of the key's settings page, sent as the payload {field: line}.
  void SendInspectorLine(const std::string& action, const std::string& context, const std::string& field,
                         const std::string& line, std::uint64_t sender = 0);
  // One field of the key's settings page that only its newest value is worth
  // anything of, sent as the payload {field: value}; waits like a line.
  void SendInspectorValue(const std::string& action, const std::string& context, const std::string& field,
                          const nlohmann::json& value, std::uint64_t sender = 0);
  // Stores the key's settings with the host, which passes them to its
  // settings page and to the next start; waits in order.
  void SetSettings(const nlohmann::json& settings, const std::string& context);
  // The host's warning sign on the key, for a moment; waits in order.
  void ShowAlert(const std::string& context);
  // Any other payload: every one waits, in order.
  void SendToPropertyInspector(const std::string& action, const std::string& context, const nlohmann::json& payload,
                               std::uint64_t sender = 0);

private:
  using Client = websocketpp::client<websocketpp::config::asio_client>;

  void OnOpen(Client* client, websocketpp::connection_hdl handle);
  void OnFail(Client* client, websocketpp::connection_hdl handle);
  void OnClose(Client* client, websocketpp::connection_hdl handle);
  void OnMessage(websocketpp::connection_hdl handle, Client::message_ptr message);
  void OnConnectionOver();

  // Any thread: hands the message to the event thread.
  void Post(OutgoingMessage message);
  // Event thread: writes what waits while the connection's own buffer is
  // small, and looks again shortly while anything is left.
  void Flush();

  int port;
  std::string pluginUUID;
  std::string registerEvent;
  websocketpp::connection_hdl connectionHandle;
  Client client;
  ESDBasePlugin* plugin;

  ContextGate gate;
  // Set once the event loop exists; sends before that have nowhere to go.
  std::atomic<bool> loopReady{false};
  // The event thread's own; nothing else touches them.
  OutgoingQueue outgoing;
  std::unique_ptr<asio::steady_timer> retry;
  bool retryArmed = false;
  bool connectionOver = false;
};
