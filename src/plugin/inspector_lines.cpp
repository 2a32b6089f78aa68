#include "host/ESDConnectionManager.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/status_texts.h"
#include "support/url_secrets.h"

// A settings page shows only what it is sent while it is open, and the host
// opens a fresh one each time a key is selected. So each key's last status and
// detail lines are kept, under the same mutex and for as long as the record,
// and sent again when the page appears.

void MyStreamDeckPlugin::ShowDetail(const std::string& text, const std::string& context, std::uint64_t sender) {
  SendInspectorLine(kDetailField, text, context, sender);
}

void MyStreamDeckPlugin::SendInspectorLine(const char* field, const std::string& text, const std::string& context,
                                           std::uint64_t sender) {
  if (connectionManager == nullptr) return;
  // A camera URL may carry a password; the page may be on a streamed desktop.
  const std::string shown = MaskUrlPasswords(text);
  std::lock_guard<std::mutex> lock(camerasMutex);
  // A superseded worker's line is neither remembered nor sent; the write-time
  // check would drop it anyway, but the memory must not keep it.
  if (!MayShowLocked(context, sender)) return;
  // Remembered and handed over in one locked stretch, so a page that appears
  // meanwhile never gets an older line after a newer one.
  lastInspectorLines[context][field] = shown;
  connectionManager->SendToPropertyInspector(kInspectorAction, context, nlohmann::json{{field, shown}}, sender);
}

void MyStreamDeckPlugin::OnPropertyInspectorDidAppear(const std::string&, const std::string& context,
                                                      const std::string&) {
  if (connectionManager == nullptr) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  const auto found = lastInspectorLines.find(context);
  if (found == lastInspectorLines.end() || cameras.count(context) == 0) return;
  for (const char* field : {kStatusField, kDetailField}) {
    if (found->second.contains(field)) {
      connectionManager->SendToPropertyInspector(kInspectorAction, context,
                                                 nlohmann::json{{field, found->second[field]}});
    }
  }
}
