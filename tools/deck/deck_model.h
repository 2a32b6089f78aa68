#pragma once

#include "deck/device_kinds.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace deck {

// One key of the simulated device. A key holds at most one action instance,
// named by its context.
struct Key {
  std::string context;  // empty: no action on the key
  std::string action;
  nlohmann::json settings = nlohmann::json::object();
  std::string image;  // last setImage; empty: the action's state image
  std::string title;
};

// The device and what is placed on it, and the host events about it in the
// form the host sends them. Knows nothing of connections.
class DeckModel {
public:
  // kind's grid as the deck shows it, which may differ from the model's own.
  DeckModel(const DeviceKind& kind, std::string deviceId);

  int Columns() const { return kind.columns; }
  int Rows() const { return kind.rows; }
  int KeySide() const { return kind.keySide; }
  int KeyCount() const { return int(keys.size()); }
  const std::string& DeviceId() const { return deviceId; }

  bool ValidKey(int index) const { return index >= 0 && index < KeyCount(); }
  Key& At(int index) { return keys.at(std::size_t(index)); }
  const Key& At(int index) const { return keys.at(std::size_t(index)); }
  // Index of the key that holds context, or -1.
  int FindContext(const std::string& context) const;
  // First key without an action, or -1.
  int FirstFreeKey() const;

  // Puts an action instance with a new context on an empty key; returns the
  // context, or empty if the key is taken or out of range.
  std::string Place(int index, const std::string& action, const nlohmann::json& settings);
  void Clear(int index);

  // {"action", "context", "device", "event", "payload": {"coordinates",
  // "isInMultiAction", "settings", "state"}}: willAppear, willDisappear,
  // keyDown, keyUp and didReceiveSettings share this form.
  nlohmann::json KeyEvent(const std::string& event, int index) const;
  // propertyInspectorDidAppear and ...Disappear carry no payload.
  nlohmann::json InspectorEvent(const std::string& event, int index) const;
  nlohmann::json DeviceDidConnect() const;
  nlohmann::json DeviceInfo() const;
  // The key as the deck page draws it.
  nlohmann::json KeyForPage(int index) const;

private:
  DeviceKind kind;
  std::string deviceId;
  std::vector<Key> keys;
};

// A fresh, unguessable context: 32 upper-case hexadecimal digits.
std::string NewContext();

}  // namespace deck
