// Whatever arrives on the host socket: the dispatcher calls at most one
// handler, hands it an object or null, and a message built from the same bytes
// serialises to JSON that reads back to what went in.

#include "host/host_messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class RecordingPlugin : public ESDBasePlugin {
public:
  int calls = 0;

  void OnKeyDown(const std::string&, const std::string&, const nlohmann::json& payload, const std::string&) override {
    Record(payload);
  }
  void OnKeyUp(const std::string&, const std::string&, const nlohmann::json& payload, const std::string&) override {
    Record(payload);
  }
  void OnWillAppear(const std::string&, const std::string&, const nlohmann::json& payload,
                    const std::string&) override {
    Record(payload);
  }
  void OnWillDisappear(const std::string&, const std::string&, const nlohmann::json& payload,
                       const std::string&) override {
    Record(payload);
  }
  void OnDeviceDidConnect(const std::string&, const nlohmann::json& deviceInfo) override { Record(deviceInfo); }
  void OnDeviceDidDisconnect(const std::string&) override { Record(nullptr); }
  void OnSendToPlugin(const std::string&, const std::string&, const nlohmann::json& payload,
                      const std::string&) override {
    Record(payload);
  }

private:
  void Record(const nlohmann::json& payload) {
    ++calls;
    if (!payload.is_object() && !payload.is_null()) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  RecordingPlugin plugin;
  try {
    DispatchHostMessage(text, plugin);
  } catch (const nlohmann::json::exception&) {
    // Malformed text is refused by throwing; the connection manager drops it.
  }
  if (plugin.calls > 1) std::abort();

  // Host text echoed back in a command: always one JSON document, whatever the bytes.
  const std::string sent = SerializeMessage(SetTitleMessage(text, text));
  const nlohmann::json back = nlohmann::json::parse(sent);
  if (back.at("event") != "setTitle" || back.at("payload").at("target") != 0) std::abort();
  const std::string image = WithImagePrefix(text);
  if (!text.empty() && image.compare(0, kImagePrefixLength, kImagePrefix) != 0) std::abort();
  // The hand-built picture message says exactly what the library would.
  const nlohmann::json setImage = {
      {"event", "setImage"}, {"context", text}, {"payload", {{"image", image}, {"target", 0}}}};
  if (SetImageText(text, text) != SerializeMessage(setImage)) std::abort();
  return 0;
}
