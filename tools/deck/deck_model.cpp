/*
 * Keeps the simulated device's places as a vector of Key, with keypad keys row by row and then the
 * dials, and builds the host's JSON event messages from them. Place and Clear change what a key
 * holds, and FindContext and FirstFreeKey search the keys. The event builders only read. Contexts
 * come from NewContext as random hexadecimal strings.
 */
#include "deck/deck_model.h"

#include <random>
#include <string>
#include <utility>

namespace deck {

using nlohmann::json;

// One Key for each keypad place plus one for each dial, all starting empty.
DeckModel::DeckModel(const DeviceKind& kind, std::string deviceId)
    : kind(kind), deviceId(std::move(deviceId)), keys(std::size_t(kind.columns * kind.rows + kind.dials)) {}

namespace {

json Coordinates(const DeckModel& deck, int index) {
  // A dial's column is its offset after the keypad; e.g. on a 4 by 2 grid, index 9 is column 1,
  // row 0.
  if (deck.IsDial(index)) return {{"column", index - deck.KeypadCount()}, {"row", 0}};
  return {{"column", index % deck.Columns()}, {"row", index / deck.Columns()}};
}

}  // namespace

int DeckModel::FindContext(const std::string& context) const {
  // An empty context marks a free key, so it must never match a search.
  if (context.empty()) return -1;
  for (int i = 0; i < KeyCount(); ++i) {
    if (At(i).context == context) return i;
  }
  return -1;
}

// Searches the keypad part only, so a dial is never returned.
int DeckModel::FirstFreeKey() const {
  for (int i = 0; i < KeypadCount(); ++i) {
    if (At(i).context.empty()) return i;
  }
  return -1;
}

std::string DeckModel::Place(int index, const std::string& action, const nlohmann::json& settings) {
  if (!ValidKey(index) || !At(index).context.empty()) return {};
  Key& key = At(index);
  key.context = NewContext();
  key.action = action;
  // Settings that are not an object, including null, are stored as an empty object.
  key.settings = settings.is_object() ? settings : nlohmann::json::object();
  key.image.clear();
  key.title.clear();
  return key.context;
}

void DeckModel::Clear(int index) {
  if (ValidKey(index)) At(index) = Key();
}

nlohmann::json DeckModel::KeyEvent(const std::string& event, int index) const {
  // At uses vector::at, so an index out of range throws std::out_of_range and no message is built.
  const Key& key = At(index);
  json message = {
      {"action", key.action},
      {"context", key.context},
      {"device", deviceId},
      {"event", event},
      {"payload",
       {{"coordinates", Coordinates(*this, index)},
        {"isInMultiAction", false},
        {"settings", key.settings},
        {"state", 0}}},
  };
  if (IsDial(index) || event == "willAppear" || event == "willDisappear") {
    message["payload"]["controller"] = IsDial(index) ? "Encoder" : "Keypad";
  }
  return message;
}

nlohmann::json DeckModel::DialEvent(const std::string& event, int index, const json& fields) const {
  json message = KeyEvent(event, index);
  // A field with the same name as an existing payload member, such as settings, replaces that
  // member.
  for (const auto& [name, value] : fields.items()) message["payload"][name] = value;
  return message;
}

nlohmann::json DeckModel::InspectorEvent(const std::string& event, int index) const {
  const Key& key = At(index);
  return {{"action", key.action}, {"context", key.context}, {"device", deviceId}, {"event", event}};
}

nlohmann::json DeckModel::DeviceInfo() const {
  return {{"name", kind.name}, {"size", {{"columns", Columns()}, {"rows", Rows()}}}, {"type", kind.type}};
}

nlohmann::json DeckModel::DeviceDidConnect() const {
  return {{"device", deviceId}, {"deviceInfo", DeviceInfo()}, {"event", "deviceDidConnect"}};
}

nlohmann::json DeckModel::KeyForPage(int index) const {
  const Key& key = At(index);
  const json coordinates = Coordinates(*this, index);
  return {
      {"index", index},
      {"controller", IsDial(index) ? "Encoder" : "Keypad"},
      {"column", coordinates["column"]},
      {"row", coordinates["row"]},
      {"feedback", key.feedback},
      {"context", key.context},
      {"action", key.action},
      {"settings", key.settings},
      {"image", key.image},
      {"title", key.title},
  };
}

std::string NewContext() {
  static std::random_device seed;
  static std::mt19937_64 generator(seed());
  static const char digits[] = "0123456789ABCDEF";
  std::string context;
  // Each digit takes the low four bits of a fresh 64-bit draw, and because 16 divides 2^64 all
  // sixteen digits are equally likely.
  for (int i = 0; i < 32; ++i) context += digits[generator() % 16];
  return context;
}

}  // namespace deck
