/*
 * Reads a plugin folder's manifest.json into a PluginManifest holding the actions that have a
 * UUID. It can then overwrite action names and tooltips from a per-language JSON file in the same
 * folder. Each field is read through Text, so a missing or non-string value becomes an empty
 * string. Only a missing UUID, a missing CodePath or the lack of any usable action is fatal.
 * LocaliseManifest uses the folder recorded by LoadManifest, so it runs after it.
 */
#include "deck/manifest.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace deck {
namespace {

// Yields an empty string both when the key is absent and when its value is not a string, such as a
// numeric Version.
std::string Text(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Linear search in which the first of any duplicate UUIDs wins; the pointer stays valid only while
// actions is not changed.
const ManifestAction* PluginManifest::FindAction(const std::string& actionUUID) const {
  for (const auto& action : actions) {
    if (action.uuid == actionUUID) return &action;
  }
  return nullptr;
}

PluginManifest LoadManifest(const std::string& folder) {
  const std::string path = folder + "/manifest.json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path + " (build the plugin folder first)");
  // Parsing without exceptions turns malformed JSON into a discarded value, which fails the object
  // check below.
  nlohmann::json manifest = nlohmann::json::parse(in, nullptr, false);
  if (!manifest.is_object()) throw std::runtime_error(path + " is not a JSON object");

  PluginManifest result;
  result.folder = folder;
  result.uuid = Text(manifest, "UUID");
  result.name = Text(manifest, "Name");
  result.version = Text(manifest, "Version");
  result.codePath = Text(manifest, "CodePath");
  if (result.uuid.empty() || result.codePath.empty()) {
    throw std::runtime_error(path + " names no UUID or no CodePath");
  }
  const std::string pluginInspector = Text(manifest, "PropertyInspectorPath");
  const auto actions = manifest.find("Actions");
  if (actions != manifest.end() && actions->is_array()) {
    for (const auto& entry : *actions) {
      if (!entry.is_object()) continue;
      ManifestAction action;
      action.uuid = Text(entry, "UUID");
      action.name = Text(entry, "Name");
      action.tooltip = Text(entry, "Tooltip");
      action.icon = Text(entry, "Icon");
      action.propertyInspectorPath = Text(entry, "PropertyInspectorPath");
      // An action without its own settings page inherits the plugin-wide one; when both are empty
      // there is none.
      if (action.propertyInspectorPath.empty()) action.propertyInspectorPath = pluginInspector;
      const auto controllers = entry.find("Controllers");
      // When Controllers is absent the defaults stay (keys on, dials off); when present it decides
      // both, so ["Encoder"] gives onKeys false and onDials true.
      if (controllers != entry.end() && controllers->is_array()) {
        const auto holds = [&](const char* name) {
          return std::find(controllers->begin(), controllers->end(), name) != controllers->end();
        };
        action.onKeys = holds("Keypad");
        action.onDials = holds("Encoder");
      }
      const auto states = entry.find("States");
      if (states != entry.end() && states->is_array() && !states->empty() && (*states)[0].is_object()) {
        action.stateImage = Text((*states)[0], "Image");
      }
      // Entries without a UUID are dropped, since FindAction and the language table are both keyed
      // by it.
      if (!action.uuid.empty()) result.actions.push_back(action);
    }
  }
  if (result.actions.empty()) throw std::runtime_error(path + " declares no action");
  return result;
}

void LocaliseManifest(PluginManifest& manifest, const std::string& language) {
  std::ifstream in(manifest.folder + "/" + language + ".json");
  if (!in) return;
  const nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
  if (!table.is_object()) return;
  for (auto& action : manifest.actions) {
    const auto entry = table.find(action.uuid);
    if (entry == table.end() || !entry->is_object()) continue;
    if (const std::string name = Text(*entry, "Name"); !name.empty()) action.name = name;
    if (const std::string tooltip = Text(*entry, "Tooltip"); !tooltip.empty()) action.tooltip = tooltip;
  }
}

}  // namespace deck
