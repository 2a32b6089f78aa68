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
  // A dial turned (payload "ticks", clockwise positive, and "pressed"),
  // pushed and let go, and its part of the touch strip tapped (payload
  // "tapPos" and "hold"). Each payload carries "settings" and "coordinates"
  // as a key's does.
  virtual void OnDialRotate(const std::string& /*action*/, const std::string& /*context*/,
                            const nlohmann::json& /*payload*/, const std::string& /*device*/) {}
  virtual void OnDialDown(const std::string& /*action*/, const std::string& /*context*/,
                          const nlohmann::json& /*payload*/, const std::string& /*device*/) {}
  virtual void OnDialUp(const std::string& /*action*/, const std::string& /*context*/,
                        const nlohmann::json& /*payload*/, const std::string& /*device*/) {}
  virtual void OnTouchTap(const std::string& /*action*/, const std::string& /*context*/,
                          const nlohmann::json& /*payload*/, const std::string& /*device*/) {}
  // payload "controller" says whether the action sits on a key ("Keypad") or a dial ("Encoder").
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
