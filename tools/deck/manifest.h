#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace deck {

// What the host takes from a plugin's manifest.json: how to start the plugin
// and what its actions look like.
struct ManifestAction {
  std::string uuid;
  std::string name;
  std::string tooltip;
  std::string icon;                   // path in the plugin folder, without extension
  std::string stateImage;             // first state's image, without extension
  std::string propertyInspectorPath;  // with extension; empty: no settings page
  bool onKeys = true;    // "Controllers" holds "Keypad" (the host's default when it names none)
  bool onDials = false;  // "Controllers" holds "Encoder"
};

struct PluginManifest {
  std::string folder;
  std::string uuid;
  std::string name;
  std::string version;
  std::string codePath;  // the Linux build's entry point, relative to folder
  std::vector<ManifestAction> actions;

  const ManifestAction* FindAction(const std::string& actionUUID) const;
};

// Reads <folder>/manifest.json. Throws std::runtime_error with a message for
// the user when the file is missing or lacks what the deck needs.
PluginManifest LoadManifest(const std::string& folder);

// Takes the actions' names and tooltips from <folder>/<language>.json where it
// has them, as the host does; keeps the manifest's otherwise.
void LocaliseManifest(PluginManifest& manifest, const std::string& language);

}  // namespace deck
