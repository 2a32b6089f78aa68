#include "support/localizer.h"

#include "platform/platform.h"
#include "support/paths.h"

#include <fstream>

namespace {

Localizer* instance = nullptr;

}  // namespace

Localizer::Localizer(const std::string& languageCode) {
  try {
    Load(languageCode, PluginFolderPath());
  } catch (...) {
    // Nothing reads the table, so failing to load it must never stop start-up.
  }
}

Localizer::Localizer(const std::string& languageCode, const std::string& pluginFolder) {
  try {
    Load(languageCode, pluginFolder);
  } catch (...) {
  }
}

void Localizer::Load(const std::string& languageCode, const std::string& pluginFolder) {
  if (languageCode.empty() || pluginFolder.empty()) return;
  // The code comes from the host's -info text and must name a file inside the
  // plugin folder: no separator of either kind, no drive or stream colon.
  if (languageCode.find_first_of("/\\:") != std::string::npos) return;

  // PathJoin writes Windows separators; NativePath turns them back where needed.
  const std::string path = PathJoin(pluginFolder, languageCode + ".json");
  std::ifstream file(NativePath(path));
  if (!file.is_open()) return;

  // Strict: text after the document is a parse error, which leaves the table null.
  const nlohmann::json document = nlohmann::json::parse(file);
  if (!document.is_object()) return;
  const auto found = document.find("Localization");
  if (found != document.end() && found->is_object()) table = *found;
}

Localizer* Localizer::Instance() {
  return instance;
}

void Localizer::CreateInstance(const std::string& languageCode) {
  if (instance == nullptr) instance = new Localizer(languageCode);
}
