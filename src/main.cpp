// The entry point: wires the layers together, which know each other only one way.
#include "host/ESDConnectionManager.h"
#include "host/command_line.h"
#include "platform/platform.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "support/localizer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, const char* argv[]) {
  const std::vector<std::string> arguments = ProgramArguments(argc, argv);
  std::vector<const char*> args;
  for (const std::string& argument : arguments) args.push_back(argument.c_str());
  CommandLine commandLine;
  if (!ParseCommandLine(static_cast<int>(args.size()), args.data(), commandLine)) {
    return 1;
  }

  // These live for the whole run and are never destroyed.
  auto* plugin = new MyStreamDeckPlugin();
  const std::string language = LanguageFromInfo(commandLine.info);
  if (Localizer::Instance() == nullptr) {
    Localizer::CreateInstance(language);
  }
  // The devices the host starts with are announced here, those that come later by "deviceDidConnect".
  for (const auto& device : DevicesFromInfo(commandLine.info)) plugin->OnDeviceDidConnect(device["id"], device);
  auto* connectionManager =
      new ESDConnectionManager(commandLine.port, commandLine.pluginUUID, commandLine.registerEvent, plugin);
  plugin->connectionManager = connectionManager;
  connectionManager->SetContextGate(
      [plugin](const std::string& context, std::uint64_t sender) { return plugin->MayWriteFor(context, sender); });

  connectionManager->Run();

  // Stream workers may still run: end now, without static destructors racing them.
  std::fflush(nullptr);
  std::_Exit(0);
}
