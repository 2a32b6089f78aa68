#include "host/ESDConnectionManager.h"

#include "host/host_messages.h"

#include <chrono>
#include <utility>

namespace {

// The kernel's share of what waits for the host. Kept small, so that a host
// that stopped reading finds few stale pictures there when it reads again.
// Linux doubles the value for its own bookkeeping.
constexpr int kSocketSendBufferBytes = 32 * 1024;
// websocketpp's share: more is handed to it only while less than this waits in
// it; the rest waits in the outgoing queue, where newer pictures replace older.
constexpr std::size_t kMaxBufferedBytes = 32 * 1024;
// How soon a flush that found the connection's buffer full looks again.
constexpr auto kRetryDelay = std::chrono::milliseconds(5);

}  // namespace

ESDConnectionManager::ESDConnectionManager(int port, const std::string& pluginUUID, const std::string& registerEvent,
                                           ESDBasePlugin* plugin)
    : port(port), pluginUUID(pluginUUID), registerEvent(registerEvent), plugin(plugin) {}

void ESDConnectionManager::SetContextGate(ContextGate newGate) { gate = std::move(newGate); }

void ESDConnectionManager::Run() {
  using std::placeholders::_1;
  using std::placeholders::_2;
  try {
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.clear_error_channels(websocketpp::log::elevel::all);

    client.init_asio();
    retry = std::make_unique<asio::steady_timer>(client.get_io_service());
    loopReady.store(true, std::memory_order_release);

    // Once connected: the socket is not open yet when the library first offers it.
    client.set_tcp_pre_init_handler([this](websocketpp::connection_hdl handle) {
      websocketpp::lib::error_code error;
      Client::connection_ptr connection = client.get_con_from_hdl(handle, error);
      if (error) return;
      asio::error_code ignored;
      connection->get_socket().set_option(asio::socket_base::send_buffer_size(kSocketSendBufferBytes), ignored);
    });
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
    // Stored before the connection opens: messages until then are dropped.
    connectionHandle = connection->get_handle();
    client.connect(connection);
    client.run();
  } catch (const websocketpp::exception&) {
    // The host link is gone either way; the entry point ends the process.
  }
}

void ESDConnectionManager::SetTitle(const std::string& title, const std::string& context, std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kTitle, "", SerializeMessage(SetTitleMessage(title, context))});
}

void ESDConnectionManager::SetImage(const std::string& image, const std::string& context, std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kBuiltInPicture, "", SetImageText(image, context)});
}

void ESDConnectionManager::SetLiveImage(const std::string& image, const std::string& context, std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kCameraPicture, "", SetImageText(image, context)});
}

void ESDConnectionManager::SetFeedbackTitle(const std::string& title, const std::string& context,
                                            std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kTitle, "",
        SerializeMessage(SetFeedbackMessage({{kTitleItem, title}}, context))});
}

void ESDConnectionManager::SetFeedbackImage(const std::string& dataUrl, const std::string& context,
                                            std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kBuiltInPicture, "",
        SerializeMessage(SetFeedbackMessage({{kCanvasItem, dataUrl}}, context))});
}

void ESDConnectionManager::SetLiveFeedback(const std::string& base64Jpeg, const std::string& context,
                                           std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kCameraPicture, "", SetFeedbackCanvasText(base64Jpeg, context)});
}

void ESDConnectionManager::SendInspectorLine(const std::string& action, const std::string& context,
                                             const std::string& field, const std::string& line,
                                             std::uint64_t sender) {
  SendInspectorValue(action, context, field, line, sender);
}

void ESDConnectionManager::SendInspectorValue(const std::string& action, const std::string& context,
                                              const std::string& field, const nlohmann::json& value,
                                              std::uint64_t sender) {
  const nlohmann::json payload{{field, value}};
  Post({context, sender, OutgoingKind::kInspectorLine, field,
        SerializeMessage(SendToPropertyInspectorMessage(action, context, payload))});
}

void ESDConnectionManager::SetSettings(const nlohmann::json& settings, const std::string& context) {
  Post({context, 0, OutgoingKind::kInOrder, "", SerializeMessage(SetSettingsMessage(settings, context))});
}

void ESDConnectionManager::ShowAlert(const std::string& context) {
  Post({context, 0, OutgoingKind::kInOrder, "", SerializeMessage(ShowAlertMessage(context))});
}

void ESDConnectionManager::SendToPropertyInspector(const std::string& action, const std::string& context,
                                                   const nlohmann::json& payload, std::uint64_t sender) {
  Post({context, sender, OutgoingKind::kInOrder, "",
        SerializeMessage(SendToPropertyInspectorMessage(action, context, payload))});
}

void ESDConnectionManager::OnOpen(Client*, websocketpp::connection_hdl) {
  websocketpp::lib::error_code ignored;
  client.send(connectionHandle, SerializeMessage(RegistrationMessage(registerEvent, pluginUUID)),
              websocketpp::frame::opcode::text, ignored);
}

void ESDConnectionManager::OnFail(Client*, websocketpp::connection_hdl) { OnConnectionOver(); }

void ESDConnectionManager::OnClose(Client*, websocketpp::connection_hdl) { OnConnectionOver(); }

// Whatever still waits can never be written; dropping it and the retry timer
// lets the event loop run out of work, so that Run returns.
void ESDConnectionManager::OnConnectionOver() {
  connectionOver = true;
  outgoing.Clear();
  if (retry) retry->cancel();
}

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

// The text is serialised by then, on the caller's thread, so the event thread only queues.
void ESDConnectionManager::Post(OutgoingMessage message) {
  if (!loopReady.load(std::memory_order_acquire)) return;
  asio::post(client.get_io_service(), [this, message = std::move(message)]() mutable {
    if (connectionOver) return;
    // Asked now, on the event thread, only of a message that would take a
    // waiting one's place: see OutgoingQueue::MayDisplace.
    outgoing.Push(std::move(message), [this](const OutgoingMessage& newer) {
      return !gate || gate(newer.context, newer.sender);
    });
    if (!retryArmed) Flush();
  });
}

void ESDConnectionManager::Flush() {
  websocketpp::lib::error_code error;
  Client::connection_ptr connection = client.get_con_from_hdl(connectionHandle, error);
  if (error || connection->get_state() != websocketpp::session::state::open) {
    // Not open (yet or any more): the library would refuse these anyway.
    outgoing.Clear();
    return;
  }
  while (!outgoing.Empty() && connection->get_buffered_amount() < kMaxBufferedBytes) {
    OutgoingMessage next = *outgoing.Pop();
    // Checked now rather than when the message was made: a key handled as gone
    // in the meantime gets nothing more.
    if (gate && !gate(next.context, next.sender)) continue;
    // The text moves into the library's message; its framing makes the one copy.
    Client::message_ptr frame = connection->get_message(websocketpp::frame::opcode::text, 0);
    frame->get_raw_payload().swap(next.text);
    connection->send(frame);
  }
  if (outgoing.Empty()) return;
  retryArmed = true;
  retry->expires_after(kRetryDelay);
  retry->async_wait([this](const asio::error_code& cancelled) {
    retryArmed = false;
    if (!cancelled && !connectionOver) Flush();
  });
}
