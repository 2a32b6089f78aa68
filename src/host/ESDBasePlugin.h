#pragma once

#include <nlohmann/json.hpp>

#include <string>

class ESDConnectionManager;

// The plugin as the connection manager sees it. Payloads and deviceInfo are
// a JSON object or JSON null.
class ESDBasePlugin {
public:
  virtual ~ESDBasePlugin() = default;

  // A key pressed and released. An action that only shows something need not care.
  virtual void OnKeyDown(const std::string& /*action*/, const std::string& /*context*/,
                         const nlohmann::json& /*payload*/, const std::string& /*device*/) {}
  virtual void OnKeyUp(const std::string& /*action*/, const std::string& /*context*/,
                       const nlohmann::json& /*payload*/, const std::string& /*device*/) {}
  virtual void OnWillAppear(const std::string& action, const std::string& context, const nlohmann::json& payload,
                            const std::string& device) = 0;
  virtual void OnWillDisappear(const std::string& action, const std::string& context, const nlohmann::json& payload,
                               const std::string& device) = 0;
  virtual void OnDeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) = 0;
  virtual void OnDeviceDidDisconnect(const std::string& device) = 0;
  virtual void OnSendToPlugin(const std::string& action, const std::string& context, const nlohmann::json& payload,
                              const std::string& device) = 0;
  // The host opened the key's settings page. Most plugins need not care.
  virtual void OnPropertyInspectorDidAppear(const std::string& /*action*/, const std::string& /*context*/,
                                            const std::string& /*device*/) {}
  // The key's settings page closed.
  virtual void OnPropertyInspectorDidDisappear(const std::string& /*action*/, const std::string& /*context*/,
                                               const std::string& /*device*/) {}

  // Set by the entry point before the connection runs; never owned.
  ESDConnectionManager* connectionManager = nullptr;
};
