#include "plugin/MyStreamDeckPlugin.h"

#include "video/CallBackTimer.h"

MyStreamDeckPlugin::MyStreamDeckPlugin() = default;

// No handler runs any more; each worker is told to stop and joined before its
// timer goes. The key's other workers still copy the record under the mutex
// until they are joined in turn, so the emptied slot is written under it, and
// never while joining.
MyStreamDeckPlugin::~MyStreamDeckPlugin() {
  for (auto& [context, record] : cameras) {
    for (CallBackTimer*& timer : record.timers) {
      if (timer == nullptr) continue;
      timer->RequestStop();
      timer->Stop();
      delete timer;
      std::lock_guard<std::mutex> lock(camerasMutex);
      timer = nullptr;
    }
  }
  // Workers retired earlier may still be finishing; they use the map and the mutex.
  reaper.JoinAll();
}

// Workers read records only through these, under the mutex the event thread writes under.
bool MyStreamDeckPlugin::CopyRecord(const std::string& context, CameraRecord& out) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  auto found = cameras.find(context);
  if (found == cameras.end()) return false;
  out = found->second;
  return true;
}

bool MyStreamDeckPlugin::HasRecord(const std::string& context) {
  std::lock_guard<std::mutex> lock(camerasMutex);
  return cameras.count(context) != 0;
}
