// The host's command line, however it is made: split into arguments at NUL
// bytes (any count), parsed, and the -info text read for its language.

#include "host/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\0', start)) != std::string::npos; start = end + 1) {
    arguments.push_back(input.substr(start, end - start));
  }
  arguments.push_back(input.substr(start));

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  CommandLine parsed;
  if (ParseCommandLine(static_cast<int>(argv.size()), argv.data(), parsed)) {
    // Accepted only with every value present.
    if (argv.size() != 8 || parsed.port == 0 || parsed.pluginUUID.empty() || parsed.registerEvent.empty() ||
        parsed.info.empty()) {
      std::abort();
    }
    (void)LanguageFromInfo(parsed.info);
  }
  // The whole input as a host description too: never throws, always a
  // language, and only devices that have an id.
  (void)LanguageFromInfo(input);
  for (const auto& device : DevicesFromInfo(input))
    if (!device.is_object() || !device["id"].is_string()) std::abort();
  return 0;
}
