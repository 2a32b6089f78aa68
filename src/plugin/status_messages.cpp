#include "host/ESDConnectionManager.h"
#include "host/host_messages.h"
#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "plugin/device_sizes.h"
#include "plugin/status_texts.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// These only hand the message over: the connection manager writes it on the
// event thread, after asking MayWriteFor, so a key whose "willDisappear" has
// been handled receives nothing more, however late a worker still sends, and
// a worker that a newer one has replaced is silent from then on.

void MyStreamDeckPlugin::ShowStatus(const std::string& text, const std::string& context, std::uint64_t sender) {
  SendInspectorLine(kStatusField, text, context, sender);
}

void MyStreamDeckPlugin::SendToInspector(const std::string& action, const nlohmann::json& payload,
                                         const std::string& context) {
  if (connectionManager == nullptr) return;
  connectionManager->SendToPropertyInspector(action, context, payload);
}

// A dial shows everything in its part of the touch strip, through its layout's items.
bool MyStreamDeckPlugin::OnDial(const std::string& context) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  const auto found = cameras.find(context);
  return found != cameras.end() && found->second.onDial;
}

void MyStreamDeckPlugin::SetKeyTitle(const std::string& title, const std::string& context, std::uint64_t sender) {
  if (connectionManager == nullptr) return;
  if (OnDial(context)) connectionManager->SetFeedbackTitle(title, context, sender);
  else connectionManager->SetTitle(title, context, sender);
}

void MyStreamDeckPlugin::ShowDefaultImage(int kind, const std::string& context, std::uint64_t sender) {
  if (connectionManager == nullptr) return;
  const bool onDial = OnDial(context);
  const char* dataUrl = onDial ? DialImageDataUrl(kind) : DefaultImageDataUrl(kind);
  if (dataUrl == nullptr) return;
  if (onDial) connectionManager->SetFeedbackImage(dataUrl, context, sender);
  else connectionManager->SetImage(dataUrl, context, sender);
}

void MyStreamDeckPlugin::SendKeyImage(const std::string& base64Text, const std::string& context,
                                      std::uint64_t sender) {
  if (connectionManager == nullptr) return;
  // A bare prefix would make the host show the key's default picture: a
  // picture that could not be encoded is not sent, and the key keeps its last.
  if (base64Text.empty()) return;
  // The message is built around the text, prefix included, without copying it first.
  if (OnDial(context)) connectionManager->SetLiveFeedback(base64Text, context, sender);
  else connectionManager->SetLiveImage(base64Text, context, sender);
}

void MyStreamDeckPlugin::ReportPicture(const KeyAddress& key, std::string base64Jpeg) {
  SendKeyImage(base64Jpeg, key.context, key.worker);
}

KeyView MyStreamDeckPlugin::ViewFor(const KeyAddress& key) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  const auto found = cameras.find(key.context);
  // A key that is gone gets the whole picture height, centred.
  if (found == cameras.end()) return KeyView{};
  const CameraRecord& record = found->second;
  const auto device = deviceTypes.find(record.device);
  KeyView view;
  view.zoom = record.zoom;
  view.x = record.x;
  view.y = record.y;
  view.block = record.block;
  if (record.onDial) {
    view.width = kDialCanvasWidth;
    view.height = kDialCanvasHeight;
  } else {
    // A key on a device that was never announced keeps the standard size.
    view.width = view.height = device != deviceTypes.end() ? KeySideForDeviceType(device->second) : kKeyImageSide;
  }
  view.picturesPerSecond = record.picturesPerSecond;
  view.snapshotRefresh = std::chrono::seconds{record.refreshSeconds};
  view.previewing = openPages.count(key.context) != 0;
  return view;
}

void MyStreamDeckPlugin::PlaceBlocksLocked() {
  // Worked out whenever keys come, go or change, not for every picture: the
  // workers read the cells under the mutex that the event thread takes too.
  // Keys make one block, the dials under the touch strip another, whose
  // cells have the strip's shape.
  using BlockName = std::tuple<std::string, std::string, bool>;  // device, camera, on the dials
  const auto nameOf = [](const CameraRecord& record) {
    return BlockName{record.device, CameraHub::Normalized(record.url), record.onDial};
  };
  const auto spans = [](const CameraRecord& record) { return record.span && record.place && !record.url.empty(); };
  std::map<BlockName, std::vector<KeyPlace>> blocks;
  for (const auto& [context, record] : cameras)
    if (spans(record)) blocks[nameOf(record)].push_back(*record.place);
  for (auto& [context, record] : cameras)
    record.block = spans(record) ? CellInBlock(*record.place, blocks[nameOf(record)]) : BlockCell{};
}

void MyStreamDeckPlugin::ReportPreview(const KeyAddress& key, std::string base64Jpeg, int width, int height) {
  if (connectionManager == nullptr) return;
  nlohmann::json preview{{"image", kPreviewPrefix + base64Jpeg}, {"width", width}, {"height", height}};
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    const auto found = cameras.find(key.context);
    if (found == cameras.end() || openPages.count(key.context) == 0) return;
    // A key's place names its window on the page; a block's cell replaces its zoom, x and y.
    const auto window = [this](const CameraRecord& record) {
      nlohmann::json shown{{"zoom", record.zoom}, {"x", record.x}, {"y", record.y}};
      // A dial's window has the shape of its part of the touch strip.
      if (record.onDial) shown["shape"] = {kDialCanvasWidth, kDialCanvasHeight};
      if (record.place) {
        shown["column"] = record.place->column;
        shown["row"] = record.place->row;
      }
      const BlockCell& cell = record.block;
      if (cell.columns > 0)
        shown["block"] = {{"columns", cell.columns}, {"rows", cell.rows}, {"column", cell.column}, {"row", cell.row}};
      return shown;
    };
    preview.update(window(found->second));
    // The other keys on this camera, so that a block of keys can be lined up;
    // for a dial, the other dials, whose places are columns under the strip.
    const std::string camera = CameraHub::Normalized(found->second.url);
    nlohmann::json others = nlohmann::json::array();
    for (const auto& [context, record] : cameras)
      if (context != key.context && record.onDial == found->second.onDial && CameraHub::Normalized(record.url) == camera)
        others.push_back(window(record));
    preview["others"] = std::move(others);
  }
  connectionManager->SendInspectorValue(kInspectorAction, key.context, kPreviewField, preview, key.worker);
}

bool MyStreamDeckPlugin::MayWriteFor(const std::string& context, std::uint64_t sender) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  return MayShowLocked(context, sender);
}

bool MyStreamDeckPlugin::MayShowLocked(const std::string& context, std::uint64_t sender) const {
  const auto found = cameras.find(context);
  if (found == cameras.end()) return false;
  // Decided by value: a superseded worker's timer may be gone already.
  return sender == 0 || found->second.currentWorker == sender;
}
