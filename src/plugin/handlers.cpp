#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/settings_keys.h"
#include "video/CallBackTimer.h"
#include "video/key_inbox.h"
#include "video/picture_need.h"

#include <vector>

// Handlers run on the event thread, the only writer of cameras: they read the
// map without the mutex, and write it only while holding it. Settings are read
// into a copy, so an event that fails half-way changes nothing.

namespace {

constexpr long long kLargestPlace = 1000;

// The key's place from an appearance's "coordinates"; none when they are
// missing or not whole numbers.
std::optional<KeyPlace> PlaceIn(const nlohmann::json& payload) {
  if (!payload.is_object()) return std::nullopt;
  const auto coordinates = payload.find("coordinates");
  if (coordinates == payload.end() || !coordinates->is_object()) return std::nullopt;
  const auto column = coordinates->find("column");
  const auto row = coordinates->find("row");
  // No device comes near the bound; it keeps a block's size from overflowing.
  const auto valid = [](const nlohmann::json& value) {
    return value.is_number_integer() && value.get<long long>() >= 0 && value.get<long long>() <= kLargestPlace;
  };
  if (column == coordinates->end() || row == coordinates->end() || !valid(*column) || !valid(*row))
    return std::nullopt;
  return KeyPlace{column->get<int>(), row->get<int>()};
}

// Whether an appearance is a dial's.
bool OnDialIn(const nlohmann::json& payload) {
  if (!payload.is_object()) return false;
  const auto controller = payload.find(kController);
  return controller != payload.end() && controller->is_string() && *controller == kControllerDial;
}

}  // namespace

void MyStreamDeckPlugin::OnKeyDown(const std::string&, const std::string&, const nlohmann::json&,
                                   const std::string&) {}

void MyStreamDeckPlugin::OnWillAppear(const std::string&, const std::string& context,
                                      const nlohmann::json& payload, const std::string& device) {
  CameraSettings fresh;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    if (payload.is_object() && payload.contains(kSettingsObject)) ReadSettings(payload.at(kSettingsObject), fresh);
    CameraRecord& record = cameras.try_emplace(context, fresh).first->second;
    record.device = device;
    record.place = PlaceIn(payload);
    record.onDial = OnDialIn(payload);
    PlaceBlocksLocked();
  }
  if (!fresh.url.empty()) ConnectRTSPServer(context);
}

void MyStreamDeckPlugin::OnWillDisappear(const std::string&, const std::string& context, const nlohmann::json&,
                                         const std::string&) {
  std::vector<std::unique_ptr<CallBackTimer>> timers;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    if (auto& worker = cameras.at(context).worker) timers.push_back(std::move(worker));
    // From here on nothing the key's workers send is written.
    cameras.erase(context);
    openPages.erase(context);
    lastInspectorLines.erase(context);
    nextTries.erase(context);
    PlaceBlocksLocked();
  }
  // A page flip takes many keys away at once: the deck goes on at once, and
  // the workers and their cameras end on the reaper's time.
  reaper.Retire(std::move(timers));
}

void MyStreamDeckPlugin::OnDeviceDidConnect(const std::string& device, const nlohmann::json& deviceInfo) {
  if (!deviceInfo.is_object() || !deviceInfo.contains("type") || !deviceInfo["type"].is_number_integer()) return;
  std::lock_guard<std::mutex> lock(camerasMutex);
  deviceTypes[device] = deviceInfo["type"].get<int>();
}

void MyStreamDeckPlugin::OnDeviceDidDisconnect(const std::string& device) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  deviceTypes.erase(device);
}

void MyStreamDeckPlugin::OnSendToPlugin(const std::string&, const std::string& context,
                                        const nlohmann::json& payload, const std::string&) {
  if (connectionManager == nullptr) return;
  if (HandleCameraSearch(context, payload)) return;
  std::shared_ptr<KeyInbox> keyInbox;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    auto found = cameras.find(context);
    if (found != cameras.end()) {
      keyInbox = found->second.inbox;
      CameraSettings updated = found->second;
      ReadSettings(payload, updated);
      static_cast<CameraSettings&>(found->second) = updated;
      PlaceBlocksLocked();
      // The camera follows a new refresh time or cap at once, not with the key's next picture.
      if (const auto& inbox = found->second.inbox) {
        inbox->WantSnapshotEvery(std::chrono::seconds{updated.refreshSeconds});
        inbox->WantPicturesPerSecond(updated.picturesPerSecond);
      }
    }
  }
  // A new zoom may want another of an onvif:// camera's streams at its next open.
  if (keyInbox) keyInbox->WantPicture(NeedOf(ViewFor(KeyAddress{context, 0})));
  if (payload.is_object() && payload.contains(kSettingTrigger)) ConnectRTSPServer(context, /*tryAgain=*/true);
}
