#include "host/ESDConnectionManager.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/status_texts.h"

// A released key launches its file. The event thread only hands the launch
// over: starting a program can take a while (a slow shell, a file on a network
// share), and the deck never waits for it. A launch that fails is told on the
// key and on its settings page, since nothing else would show it.

void MyStreamDeckPlugin::OnKeyUp(const std::string&, const std::string& context, const nlohmann::json&,
                                 const std::string&) {
  const CameraSettings settings = cameras.at(context);
  if (settings.execFile.empty()) return;
  launcher.Launch(settings.execFile, settings.execParameters,
                  [this, context, file = settings.execFile](const std::string& failure) {
                    TellLaunch(context, file, failure);
                  });
}

// On the launcher's thread; what it sends is written by the event thread.
void MyStreamDeckPlugin::TellLaunch(const std::string& context, const std::string& file, const std::string& failure) {
  if (connectionManager == nullptr) return;
  if (!failure.empty()) {
    connectionManager->ShowAlert(context);
    ShowDetail(kDetailCouldntOpen + file + kDetailReasonSeparator + failure, context);
  }
  nlohmann::json launch{{"ok", failure.empty()}};
  if (!failure.empty()) launch["reason"] = failure;
  connectionManager->SendInspectorValue(kInspectorAction, context, kLaunchField, launch);
}
