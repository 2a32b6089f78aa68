#include "plugin/MyStreamDeckPlugin.h"

#include "video/CallBackTimer.h"

#include <vector>

MyStreamDeckPlugin::MyStreamDeckPlugin() = default;

// No handler runs any more. Every worker is told to stop and joined before its
// timer goes; the timers leave their records under the mutex, and are joined
// without it, since an ending worker may still need it to send.
MyStreamDeckPlugin::~MyStreamDeckPlugin() {
  std::vector<std::unique_ptr<CallBackTimer>> timers;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    for (auto& [context, record] : cameras)
      if (record.worker) timers.push_back(std::move(record.worker));
  }
  for (auto& timer : timers) timer->RequestStop();
  timers.clear();
  // Workers retired earlier may still be finishing; they use the map and the mutex.
  reaper.JoinAll();
}
