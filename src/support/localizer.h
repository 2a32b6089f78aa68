#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The "Localization" object of <language>.json in the plugin folder, or null.
class Localizer {
public:
  explicit Localizer(const std::string& languageCode);

  const nlohmann::json& Table() const { return table; }

  // The process-wide instance: created once, never destroyed.
  static Localizer* Instance();
  static void CreateInstance(const std::string& languageCode);

private:
  nlohmann::json table;
};
