#include "host/ESDConnectionManager.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/settings_keys.h"
#include "video/key_inbox.h"
#include "video/picture_need.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

// A dial of a Stream Deck + moves its own window: turning zooms towards the
// window's centre, turning while held in moves the window sideways, and a
// push (let go without a turn) shows the whole picture again. The worker asks
// for the window with every picture, so the next picture shows the change.
// Handlers run on the event thread, the only writer of the records.

namespace {

// Zoom goes in tenths, from the whole picture to a tenth of its height.
constexpr long long kZoomTenthsLeast = 10;
constexpr long long kZoomTenthsMost = 100;
// A detent held in moves the window a tenth of the way from edge to edge.
constexpr int kMoveStep = 10;
constexpr int kOffsetMost = 100;
// More detents than this in one event are no turn of a hand.
constexpr int kLargestTurn = 1000;

long long ZoomTenths(double zoom) {
  return zoom >= 1 ? std::llround(std::min(zoom, 10.0) * 10) : kZoomTenthsLeast;
}

// As the settings page writes a zoom: "1", "1.3", "10".
std::string ZoomText(long long tenths) {
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text;
}

int Ticks(const nlohmann::json& payload) {
  if (!payload.is_object()) return 0;
  const auto ticks = payload.find("ticks");
  if (ticks == payload.end() || !ticks->is_number_integer()) return 0;
  return static_cast<int>(std::clamp<long long>(ticks->get<long long>(), -kLargestTurn, kLargestTurn));
}

bool Flag(const nlohmann::json& payload, const char* name) {
  if (!payload.is_object()) return false;
  const auto found = payload.find(name);
  return found != payload.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

void MyStreamDeckPlugin::OnDialRotate(const std::string&, const std::string& context, const nlohmann::json& payload,
                                      const std::string&) {
  const int ticks = Ticks(payload);
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    const auto found = cameras.find(context);
    if (found == cameras.end()) return;
    CameraRecord& record = found->second;
    record.pushing = false;
    if (ticks == 0) return;
    if (Flag(payload, "pressed")) {
      const long long x = static_cast<long long>(record.x) + static_cast<long long>(ticks) * kMoveStep;
      record.x = static_cast<int>(std::clamp<long long>(x, -kOffsetMost, kOffsetMost));
    } else {
      const long long tenths = std::clamp(ZoomTenths(record.zoom) + ticks, kZoomTenthsLeast, kZoomTenthsMost);
      record.zoom = static_cast<double>(tenths) / 10;
    }
  }
  if (ticks != 0) StoreWindow(context, payload);
}

void MyStreamDeckPlugin::OnDialDown(const std::string&, const std::string& context, const nlohmann::json&,
                                    const std::string&) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  const auto found = cameras.find(context);
  if (found != cameras.end()) found->second.pushing = true;
}

void MyStreamDeckPlugin::OnDialUp(const std::string&, const std::string& context, const nlohmann::json& payload,
                                  const std::string&) {
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    const auto found = cameras.find(context);
    if (found == cameras.end() || !found->second.pushing) return;
    CameraRecord& record = found->second;
    record.pushing = false;
    record.zoom = 1;
    record.x = 0;
    record.y = 0;
  }
  StoreWindow(context, payload);
}

void MyStreamDeckPlugin::OnTouchTap(const std::string& action, const std::string& context,
                                    const nlohmann::json& payload, const std::string& device) {
  // A long touch is kept for something else; a tap is a key's release.
  if (Flag(payload, "hold") || cameras.count(context) == 0) return;
  OnKeyUp(action, context, payload, device);
}

void MyStreamDeckPlugin::StoreWindow(const std::string& context, const nlohmann::json& payload) {
  nlohmann::json settings = nlohmann::json::object();
  if (payload.is_object() && payload.contains(kSettingsObject) && payload.at(kSettingsObject).is_object())
    settings = payload.at(kSettingsObject);
  std::shared_ptr<KeyInbox> inbox;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    const auto found = cameras.find(context);
    if (found == cameras.end()) return;
    const CameraRecord& record = found->second;
    inbox = record.inbox;
    settings[kSettingZoom] = ZoomText(ZoomTenths(record.zoom));
    settings[kSettingX] = std::to_string(record.x);
    settings[kSettingY] = std::to_string(record.y);
  }
  // A deeper zoom may want another of an onvif:// camera's streams at its next open.
  if (inbox) inbox->WantPicture(NeedOf(ViewFor(KeyAddress{context, 0})));
  if (connectionManager != nullptr) connectionManager->SetSettings(settings, context);
}
