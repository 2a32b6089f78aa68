#include "plugin/MyStreamDeckPlugin.h"

#include "video/CallBackTimer.h"

MyStreamDeckPlugin::MyStreamDeckPlugin() = default;

// No handler runs any more and workers only read the map, so the mutex is not
// taken; each worker is told to stop and joined before its timer goes.
MyStreamDeckPlugin::~MyStreamDeckPlugin() {
  for (auto& [context, record] : cameras) {
    for (CallBackTimer*& timer : record.timers) {
      if (timer == nullptr) continue;
      timer->RequestStop();
      timer->Stop();
      delete timer;
      timer = nullptr;
    }
  }
}
