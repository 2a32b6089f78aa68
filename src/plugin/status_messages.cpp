#include "host/ESDConnectionManager.h"
#include "host/host_messages.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/status_texts.h"

// Every send below happens under camerasMutex and only for a context that
// still has a record, so a removed key receives nothing more and the
// connection manager never sees two senders at once.

void MyStreamDeckPlugin::ShowStatus(const std::string& text, const std::string& context) {
  SendInspectorLine(kStatusField, text, context);
}

void MyStreamDeckPlugin::SendToInspector(const std::string& action, const nlohmann::json& payload,
                                         const std::string& context) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  if (cameras.count(context) != 0) connectionManager->SendToPropertyInspector(action, context, payload);
}

void MyStreamDeckPlugin::SetKeyTitle(const std::string& title, const std::string& context) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  if (cameras.count(context) != 0) connectionManager->SetTitle(title, context);
}

void MyStreamDeckPlugin::ShowDefaultImage(int kind, const std::string& context) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  const char* dataUrl = DefaultImageDataUrl(kind);
  if (cameras.count(context) != 0 && dataUrl != nullptr) connectionManager->SetImage(dataUrl, context);
}

void MyStreamDeckPlugin::SendKeyImage(const std::string& base64Text, const std::string& context) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  // Always prefixed here, so an empty text (a failed encode) still goes out as the bare prefix.
  if (cameras.count(context) != 0) connectionManager->SetImage(kImagePrefix + base64Text, context);
}
