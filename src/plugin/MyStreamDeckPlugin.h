#pragma once

#include "host/ESDBasePlugin.h"
#include "plugin/CameraRecord.h"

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
  // The host opens a fresh settings page each time; it gets the key's last lines again.
  void OnPropertyInspectorDidAppear(const std::string& action, const std::string& context,
                                    const std::string& device) override;

  // Retires the key's current worker and starts a new one (event thread only).
  CallBackTimer* ConnectRTSPServer(const std::string& context);

  // Sends only while the context has a record; safe from any thread.
  void ShowStatus(const std::string& text, const std::string& context);
  // The line under the status: why the stream failed, or what it is.
  void ShowDetail(const std::string& text, const std::string& context);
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
  // Masks URL passwords, remembers the line for the key and sends it as {field: text}.
  void SendInspectorLine(const char* field, const std::string& text, const std::string& context);

  // Per key, the last line sent under each payload field ("state", "detail");
  // guarded by camerasMutex and erased together with the key's record.
  std::map<std::string, nlohmann::json> lastInspectorLines;
};
