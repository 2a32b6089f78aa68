// Reports what the plugin support finds from where this program lies:
//   support_probe LANGUAGE [FROM TO]
// prints the plugin folder, then (after renaming folder FROM to TO, if given)
// the plugin folder again, then the process-wide Localizer's table.

#include "support/localizer.h"
#include "support/paths.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  std::cout << PluginFolderPath() << '\n';
  if (argc == 4 && std::rename(argv[2], argv[3]) != 0) return 3;
  std::cout << PluginFolderPath() << '\n';
  Localizer::CreateInstance(argv[1]);
  std::cout << Localizer::Instance()->Table().dump() << '\n';
  return 0;
}
