#include "host/ESDConnectionManager.h"
#include "host/host_messages.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/status_texts.h"

// These only hand the message over: the connection manager writes it on the
// event thread, after asking MayWriteFor, so a key whose "willDisappear" has
// been handled receives nothing more, however late a worker still sends.

void MyStreamDeckPlugin::ShowStatus(const std::string& text, const std::string& context) {
  SendToInspector(kInspectorAction, nlohmann::json{{"state", text}}, context);
}

void MyStreamDeckPlugin::SendToInspector(const std::string& action, const nlohmann::json& payload,
                                         const std::string& context) {
  if (connectionManager == nullptr) return;
  connectionManager->SendToPropertyInspector(action, context, payload);
}

void MyStreamDeckPlugin::SetKeyTitle(const std::string& title, const std::string& context) {
  if (connectionManager == nullptr) return;
  connectionManager->SetTitle(title, context);
}

void MyStreamDeckPlugin::ShowDefaultImage(int kind, const std::string& context) {
  if (connectionManager == nullptr) return;
  const char* dataUrl = DefaultImageDataUrl(kind);
  if (dataUrl != nullptr) connectionManager->SetImage(dataUrl, context);
}

void MyStreamDeckPlugin::SendKeyImage(const std::string& base64Text, const std::string& context) {
  if (connectionManager == nullptr) return;
  // Always prefixed here, so an empty text (a failed encode) still goes out as the bare prefix.
  connectionManager->SetLiveImage(kImagePrefix + base64Text, context);
}

bool MyStreamDeckPlugin::MayWriteFor(const std::string& context, const void*) { return HasRecord(context); }
