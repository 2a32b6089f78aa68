#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/settings_keys.h"
#include "platform/platform.h"
#include "video/CallBackTimer.h"

#include <vector>

// Handlers run on the event thread, the only writer of cameras: they read the
// map without the mutex, and write it only while holding it. Settings are read
// into a copy, so an event that fails half-way changes nothing.

void MyStreamDeckPlugin::OnKeyDown(const std::string&, const std::string&, const nlohmann::json&,
                                   const std::string&) {}

void MyStreamDeckPlugin::OnKeyUp(const std::string&, const std::string& context, const nlohmann::json&,
                                 const std::string&) {
  const CameraRecord record = cameras.at(context);
  if (record.execFile.empty()) return;
  OpenFile(record.execFile, record.execParameters);
}

void MyStreamDeckPlugin::OnWillAppear(const std::string&, const std::string& context,
                                      const nlohmann::json& payload, const std::string&) {
  CameraRecord fresh;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    if (payload.is_object() && payload.contains(kSettingsObject)) ReadSettings(payload.at(kSettingsObject), fresh);
    cameras.emplace(context, fresh);
  }
  if (!fresh.url.empty()) ConnectRTSPServer(context);
}

void MyStreamDeckPlugin::OnWillDisappear(const std::string&, const std::string& context, const nlohmann::json&,
                                         const std::string&) {
  const CameraRecord record = cameras.at(context);
  // Retired without the mutex: a worker that is ending may still need it to send.
  std::vector<CallBackTimer*> timers;
  for (CallBackTimer* timer : record.timers)
    if (timer != nullptr) timers.push_back(timer);
  reaper.Retire(timers);
  std::lock_guard<std::mutex> lock(camerasMutex);
  cameras.erase(context);
  lastInspectorLines.erase(context);
  nextTries.erase(context);
}

void MyStreamDeckPlugin::OnDeviceDidConnect(const std::string&, const nlohmann::json&) {}

void MyStreamDeckPlugin::OnDeviceDidDisconnect(const std::string&) {}

void MyStreamDeckPlugin::OnSendToPlugin(const std::string&, const std::string& context,
                                        const nlohmann::json& payload, const std::string&) {
  if (connectionManager == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    auto found = cameras.find(context);
    if (found != cameras.end()) {
      CameraRecord updated = found->second;
      ReadSettings(payload, updated);
      found->second = updated;
    }
  }
  if (payload.is_object() && payload.contains(kSettingTrigger)) ConnectRTSPServer(context);
}
