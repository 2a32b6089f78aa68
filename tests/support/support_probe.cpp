// Reports what the plugin support finds from where this program lies:
//   support_probe LANGUAGE [FROM TO]
// prints the plugin folder, then (after renaming folder FROM to TO, if given)
// the plugin folder again, then the process-wide Localizer's table.

#include "platform/platform.h"
#include "support/localizer.h"
#include "support/paths.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
  // Taken as the plugin takes its own arguments, so non-ASCII ones arrive as UTF-8 on every platform.
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (args.size() != 1 && args.size() != 3) return 2;
  std::cout << PluginFolderPath() << '\n';
  if (args.size() == 3) {
    std::error_code error;
    std::filesystem::rename(NativePath(args[1]), NativePath(args[2]), error);
    if (error) return 3;
  }
  std::cout << PluginFolderPath() << '\n';
  Localizer::CreateInstance(args[0]);
  std::cout << Localizer::Instance()->Table().dump() << '\n';
  return 0;
}
