// Path text and localisation files from outside: the executable's path and a
// join component (split at the first NUL), and a localisation file's bytes.

#include "support/localizer.h"
#include "support/paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One plugin folder for the whole run, under the temporary folder, removed at
// exit. Never freed, so that the removal can still read its name.
const std::string& PluginFolder() {
  static const std::string* folder = [] {
    char pattern[] = "/tmp/keycam-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    auto* made = new std::string(std::string(pattern) + "/dev.keycam.camera.sdPlugin");
    if (mkdir(made->c_str(), 0700) != 0) std::abort();
    std::atexit([] {
      const std::string& plugin = PluginFolder();
      std::remove((plugin + "/fz.json").c_str());
      rmdir(plugin.c_str());
      rmdir(plugin.substr(0, plugin.rfind('/')).c_str());
    });
    return made;
  }();
  return *folder;
}

void CheckPathOperations(const std::string& path, const std::string& component) {
  const std::string extension = PathExtension(path);
  if (!extension.empty() && extension[0] != '.') std::abort();

  const std::string folder = PluginFolderFromExecutable(path);
  if (!folder.empty() && PathExtension(folder) != ".sdPlugin") std::abort();

  // Every chain of parents ends in a root that is its own parent, or in nothing.
  std::string current = path;
  for (std::size_t step = 0;; ++step) {
    if (step > path.size() + 4) std::abort();
    const std::string parent = PathParent(current);
    if (parent.empty() || parent == current) break;
    current = parent;
  }

  (void)PathLastComponent(path);
  (void)PathIsShareRoot(path);
  if (PathJoin(path, component).find('/') != std::string::npos && !path.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string path = input.substr(0, split);
  const std::string component = split == std::string::npos ? "" : input.substr(split + 1);
  CheckPathOperations(path, component);

  // The whole input as the localisation file: the table is an object or null.
  const std::string& folder = PluginFolder();
  {
    std::ofstream file(folder + "/fz.json", std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const Localizer localizer("fz", folder);
  if (!localizer.Table().is_null() && !localizer.Table().is_object()) std::abort();
  return 0;
}
