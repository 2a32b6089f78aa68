#pragma once

#include "host/ESDBasePlugin.h"
#include "plugin/CameraRecord.h"
#include "video/timer_reaper.h"

#include <map>
#include <mutex>
#include <string>

class CallBackTimer;

// The camera action. Only the event thread changes cameras, always holding
// camerasMutex; workers copy their record under it. Every send to the host
// happens under camerasMutex, which is never held while joining a worker.
class MyStreamDeckPlugin : public ESDBasePlugin {
public:
  MyStreamDeckPlugin();
  ~MyStreamDeckPlugin() override;

  void OnKeyDown(const std::string& action, const std::string& context, const nlohmann::json& payload,
                 const std::string& device) override;
  void OnKeyUp(const std::string& action, const std::string& context, const nlohmann::json& payload,
               const std::string& device) override;
  void OnWillAppear(const std::string& action, const std::string& context, const nlohmann::json& payload,
                    const std::string& device) override;
  void OnWillDisappear(const std::string& action, const std::string& context, const nlohmann::json& payload,
                       const std::string& device) override;
  void OnDeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) override;
  void OnDeviceDidDisconnect(const std::string& device) override;
  void OnSendToPlugin(const std::string& action, const std::string& context, const nlohmann::json& payload,
                      const std::string& device) override;

  // Retires the key's current worker and starts a new one (event thread only).
  CallBackTimer* ConnectRTSPServer(const std::string& context);

  // Sends only while the context has a record; safe from any thread.
  void ShowStatus(const std::string& text, const std::string& context);
  void SendToInspector(const std::string& action, const nlohmann::json& payload, const std::string& context);
  void SetKeyTitle(const std::string& title, const std::string& context);
  void ShowDefaultImage(int kind, const std::string& context);
  // The worker's camera picture: base64 JPEG text, sent behind the image prefix.
  void SendKeyImage(const std::string& base64Text, const std::string& context);

  // Copies the context's record under camerasMutex; false when it has none.
  bool CopyRecord(const std::string& context, CameraRecord& out);
  // Whether the context still has a record, looked up under camerasMutex.
  bool HasRecord(const std::string& context);

  std::map<std::string, CameraRecord> cameras;
  std::mutex camerasMutex;

private:
  // Retires the key's timers without making the event thread wait out a worker
  // that a stop cannot reach at once (event thread only).
  TimerReaper reaper;
};
