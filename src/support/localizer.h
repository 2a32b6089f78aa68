#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The "Localization" object of <language>.json in the plugin folder, or null.
// Construction never fails outwardly: every problem leaves the table null.
class Localizer {
public:
  // Looks in the folder that PluginFolderPath finds.
  explicit Localizer(const std::string& languageCode);
  // Looks in the given plugin folder (empty: nothing is loaded).
  Localizer(const std::string& languageCode, const std::string& pluginFolder);

  const nlohmann::json& Table() const { return table; }

  // The process-wide instance, or nullptr before CreateInstance. It is never
  // destroyed, so it can be used until the process ends.
  static Localizer* Instance();
  // Creates the instance unless one exists already.
  static void CreateInstance(const std::string& languageCode);

private:
  void Load(const std::string& languageCode, const std::string& pluginFolder);

  nlohmann::json table;
};
