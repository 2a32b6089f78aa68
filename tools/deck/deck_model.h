#pragma once

#include "deck/device_kinds.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace deck {

// One place of the simulated device that holds an action: a key, or a dial
// with its part of the touch strip. It holds at most one action instance,
// named by its context.
struct Key {
  std::string context;  // empty: no action on the key
  std::string action;
  nlohmann::json settings = nlohmann::json::object();
  std::string image;  // last setImage; empty: the action's state image
  std::string title;
  // A dial's layout items as the plugin last set them with setFeedback
  // ("full-canvas", "title", ...); the host keeps the items a message leaves out.
  nlohmann::json feedback = nlohmann::json::object();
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
  // Every place that holds an action: the keys, row by row, then the dials
  // from left to right, so that a dial's index is KeypadCount() + its column.
  int KeyCount() const { return int(keys.size()); }
  int KeypadCount() const { return kind.columns * kind.rows; }
  int DialCount() const { return kind.dials; }
  bool IsDial(int index) const { return index >= KeypadCount() && index < KeyCount(); }
  const std::string& DeviceId() const { return deviceId; }

  bool ValidKey(int index) const { return index >= 0 && index < KeyCount(); }
  Key& At(int index) { return keys.at(std::size_t(index)); }
  const Key& At(int index) const { return keys.at(std::size_t(index)); }
  // Index of the key that holds context, or -1.
  int FindContext(const std::string& context) const;
  // First key (not dial) without an action, or -1.
  int FirstFreeKey() const;

  // Puts an action instance with a new context on an empty key; returns the
  // context, or empty if the key is taken or out of range.
  std::string Place(int index, const std::string& action, const nlohmann::json& settings);
  void Clear(int index);

  // {"action", "context", "device", "event", "payload": {"coordinates",
  // "isInMultiAction", "settings", "state"}}: willAppear, willDisappear,
  // keyDown, keyUp and didReceiveSettings share this form. A dial's column is
  // its place under the strip, its row 0; willAppear and willDisappear, and
  // every event of a dial, name the "controller": "Keypad" or "Encoder".
  nlohmann::json KeyEvent(const std::string& event, int index) const;
  // A dial's dialRotate, dialDown, dialUp or touchTap: KeyEvent's form with
  // the event's own fields added to the payload ("ticks", "tapPos", ...).
  nlohmann::json DialEvent(const std::string& event, int index, const nlohmann::json& fields) const;
  // propertyInspectorDidAppear and ...Disappear carry no payload.
  nlohmann::json InspectorEvent(const std::string& event, int index) const;
  nlohmann::json DeviceDidConnect() const;
  nlohmann::json DeviceInfo() const;
  // The key or dial as the deck page draws it.
  nlohmann::json KeyForPage(int index) const;

private:
  DeviceKind kind;
  std::string deviceId;
  std::vector<Key> keys;
};

// A fresh, unguessable context: 32 upper-case hexadecimal digits.
std::string NewContext();

}  // namespace deck
