// keycam_deck: a Stream Deck to try the plugin on, in a browser. It plays the
// host: starts the plugin from its folder with the host's command line, keeps
// the keys and their settings, opens a key's settings page and relays between
// page and plugin, and shows the keys' pictures on a web page on 127.0.0.1.

#include "deck/deck_model.h"
#include "deck/device_kinds.h"
#include "deck/host_server.h"
#include "deck/manifest.h"
#include "deck/plugin_process.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string Usage() {
  return "usage: keycam_deck [options]\n"
         "  --port N          port on 127.0.0.1 for the deck page and the plugin (default: any free one)\n"
         "  --plugin DIR      the plugin folder (default: the build's dev.keycam.camera.sdPlugin)\n"
         "  --web DIR         the deck page's files (default: the source tree's tools/deck/web)\n"
         "  --device NAME     the Stream Deck to play: " + deck::DeviceKindOptions() + " (default standard)\n"
         "  --columns N       keys per row (default: the device's)\n"
         "  --rows N          rows of keys (default: the device's)\n"
         "  --language CODE   the host language passed to the plugin and its settings page (default en)\n"
         "  --camera URL      place a camera on the next free key, streaming URL (may be repeated)\n"
         "  --trace FILE      write every message between host, plugin and settings pages to FILE\n";
}

struct Options {
  int port = 0;
  // Folders default to values fixed at build time.
  std::string pluginFolder = KEYCAM_DECK_PLUGIN_DIR;
  std::string webFolder = KEYCAM_DECK_WEB_DIR;
  // Empty until ParseOptions copies the named kind and overrides its grid.
  deck::DeviceKind device{};  // with the grid the options ask for
  std::string language = "en";
  std::vector<std::string> cameras;
  std::string traceFile;
};

// stoi's exceptions and trailing characters both end in the same error: "12x" stops after 2 of 3
// characters and is refused, as is any value outside low to high.
int ParseNumber(const std::string& text, int low, int high) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || value < low || value > high) {
    throw std::invalid_argument("not a number from " + std::to_string(low) + " to " + std::to_string(high) +
                                ": " + text);
  }
  return value;
}

deck::DeviceKind ParseDevice(const std::string& name) {
  const deck::DeviceKind* kind = deck::FindDeviceKind(name);
  if (!kind) throw std::invalid_argument("unknown device " + name + " (known: " + deck::DeviceKindOptions() + ")");
  return *kind;
}

// Every option except --help takes the next argument as its value. --help prints the usage and
// exits even after other options.
Options ParseOptions(int argc, char** argv) {
  Options options;
  std::string device = "standard";
  std::optional<int> columns;
  std::optional<int> rows;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::cout << Usage();
      std::exit(0);
    }
    if (i + 1 >= argc) throw std::invalid_argument("missing value for " + name);
    const std::string value = argv[++i];
    if (name == "--port") options.port = ParseNumber(value, 0, 65535);
    else if (name == "--plugin") options.pluginFolder = value;
    else if (name == "--web") options.webFolder = value;
    else if (name == "--device") device = value;
    else if (name == "--columns") columns = ParseNumber(value, 1, 16);
    else if (name == "--rows") rows = ParseNumber(value, 1, 16);
    else if (name == "--language") options.language = value;
    else if (name == "--camera") options.cameras.push_back(value);
    else if (name == "--trace") options.traceFile = value;
    else throw std::invalid_argument("unknown option " + name);
  }
  // The device is looked up after the loop, so "--columns 6 --device mini" gives a mini with 6
  // columns and its 2 rows.
  options.device = ParseDevice(device);
  if (columns) options.device.columns = *columns;
  if (rows) options.device.rows = *rows;
  return options;
}

// The host's description of itself, as the plugin reads it from "-info".
nlohmann::json HostInfo(const Options& options, const deck::PluginManifest& manifest, const deck::DeckModel& deck) {
  nlohmann::json device = deck.DeviceInfo();
  // The device entry in "-info" is the deck's device info with its id added.
  device["id"] = deck.DeviceId();
  return {
      {"application",
       {{"font", "Segoe UI"},
        {"language", options.language},
        {"platform", "linux"},
        {"platformVersion", ""},
        {"version", "6.5.0"}}},
      {"colors",
       {{"buttonPressedBackgroundColor", "#303030FF"},
        {"buttonPressedBorderColor", "#646464FF"},
        {"buttonPressedTextColor", "#969696FF"},
        {"disabledColor", "#F7821B59"},
        {"highlightColor", "#F7821BFF"},
        {"mouseDownColor", "#CF6304FF"}}},
      {"devicePixelRatio", 1},
      {"devices", nlohmann::json::array({device})},
      {"plugin", {{"uuid", manifest.uuid}, {"version", manifest.version}}},
  };
}

// A camera placed from the command line starts with everything the settings
// page would have stored, so that it streams at once.
nlohmann::json CameraSettings(const std::string& url) {
  // Every value is a string, matching what the settings page stores.
  return {{"ipcam_url", url}, {"zoom", "1"}, {"x", "0"}, {"y", "0"}, {"exec_file_text", ""}, {"exec_para_text", ""}};
}

}  // namespace

// Bad options exit with 2 after the usage text. Failures while running exit with 1.
int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "keycam_deck: " << error.what() << "\n" << Usage();
    return 2;
  }

  try {
    deck::PluginManifest manifest = deck::LoadManifest(options.pluginFolder);
    deck::LocaliseManifest(manifest, options.language);
    const std::string program = manifest.folder + "/" + manifest.codePath;
    // Fails early when the plugin program is missing or not executable.
    if (access(program.c_str(), X_OK) != 0) throw std::runtime_error("the plugin program is missing: " + program);

    deck::DeckModel deck(options.device, deck::NewContext());
    for (const auto& url : options.cameras) {
      const int key = deck.FirstFreeKey();
      // Each camera takes the first free key with the manifest's first action. More cameras than
      // keys stops the deck.
      if (key < 0) throw std::runtime_error("more cameras than keys");
      deck.Place(key, manifest.actions.front().uuid, CameraSettings(url));
    }

    deck::HostOptions hostOptions;
    hostOptions.info = HostInfo(options, manifest, deck);
    // The deck page's folder is searched before the plugin's folder.
    hostOptions.roots = {options.webFolder, manifest.folder};
    hostOptions.traceFile = options.traceFile;
    deck::HostServer server(deck, manifest, hostOptions);
    const int port = server.Listen(options.port);
    // The printed port is the one bound, which differs from --port when 0 asked for any free one.
    std::cout << "READY http://127.0.0.1:" << port << "/" << std::endl;
    std::cout << "keycam deck: open http://127.0.0.1:" << port << "/ in a browser; Ctrl+C ends it" << std::endl;

    // The host starts the plugin again when it ends while the host runs,
    // unless it keeps ending soon after each start.
    using Clock = std::chrono::steady_clock;
    deck::PluginProcess plugin;
    Clock::time_point startedAt;
    int quickExits = 0;
    // Records the start time so that the watcher can tell a quick exit from a long run.
    auto startPlugin = [&] {
      plugin.Start(program,
                   {"-port", std::to_string(port), "-pluginUUID", manifest.uuid, "-registerEvent",
                    hostOptions.registerPluginEvent, "-info", hostOptions.info.dump()},
                   manifest.folder);
      startedAt = Clock::now();
      std::cout << "keycam deck: started the plugin (pid " << plugin.Pid() << ")" << std::endl;
    };
    startPlugin();

    // On Ctrl+C the deck closes every connection; the plugin ends by itself
    // once its connection is gone and gets a few seconds for that before it
    // is killed. A second Ctrl+C does not wait.
    bool stopping = false;
    Clock::time_point killAt;
    websocketpp::lib::asio::signal_set signals(server.Io(), SIGINT, SIGTERM);
    std::function<void()> onSignal = [&] {
      // The handler re-arms itself so that a second signal is caught. The first signal closes
      // connections and starts the 3-second grace period; the second kills the plugin and stops
      // the loop.
      signals.async_wait([&](const websocketpp::lib::asio::error_code& error, int) {
        if (error) return;
        if (stopping) {
          plugin.Kill();
          server.Io().stop();
          return;
        }
        stopping = true;
        killAt = Clock::now() + std::chrono::seconds(3);
        server.Close();
        onSignal();
      });
    };
    onSignal();

    websocketpp::lib::asio::steady_timer poll(server.Io());
    std::optional<Clock::time_point> restartAt;
    // Checks the plugin every 100 ms on the server's own thread and re-arms after each check,
    // except when it stops the loop.
    std::function<void()> watch = [&] {
      poll.expires_after(std::chrono::milliseconds(100));
      poll.async_wait([&](const websocketpp::lib::asio::error_code& error) {
        if (error) return;
        // When the grace period has passed, the plugin is killed, and a later check sees it has
        // ended and stops the loop.
        if (stopping && !plugin.Poll() && Clock::now() >= killAt) plugin.Kill();
        if (stopping && plugin.Poll()) {
          server.Io().stop();
          return;
        }
        if (restartAt && Clock::now() >= *restartAt) {
          restartAt.reset();
          startPlugin();
        } else if (const auto status = plugin.Poll(); status && !restartAt && !plugin.Reported()) {
          plugin.MarkReported();
          server.PluginExited(*status);
          // An exit within 10 s of its start adds one; a longer run resets the count to 0. Exits
          // at 2 s, 3 s and 1 s give 3 and still restart; a fourth quick exit gives 4 and the
          // plugin stays down.
          quickExits = Clock::now() - startedAt < std::chrono::seconds(10) ? quickExits + 1 : 0;
          if (!stopping && quickExits <= 3) restartAt = Clock::now() + std::chrono::seconds(1);
        }
        watch();
      });
    };
    watch();

    // Run returns once the loop is stopped or runs out of work. The plugin is then killed in case
    // it still runs.
    server.Run();
    plugin.Kill();
  } catch (const std::exception& error) {
    std::cerr << "keycam_deck: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
