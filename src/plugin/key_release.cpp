#include "host/ESDConnectionManager.h"
#include "platform/platform.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/status_texts.h"

// A released key launches its file. Runs on the event thread, like the other
// handlers, and reads the key's record without the mutex. A launch that fails
// is told on the key and on its settings page, since nothing else would show it.

void MyStreamDeckPlugin::OnKeyUp(const std::string&, const std::string& context, const nlohmann::json&,
                                 const std::string&) {
  const CameraSettings settings = cameras.at(context);
  if (settings.execFile.empty()) return;
  const std::string failure = OpenFile(settings.execFile, settings.execParameters);
  if (connectionManager == nullptr) return;
  if (!failure.empty()) {
    connectionManager->ShowAlert(context);
    ShowDetail(kDetailCouldntOpen + settings.execFile + kDetailReasonSeparator + failure, context);
  }
  nlohmann::json launch{{"ok", failure.empty()}};
  if (!failure.empty()) launch["reason"] = failure;
  connectionManager->SendInspectorValue(kInspectorAction, context, kLaunchField, launch);
}
