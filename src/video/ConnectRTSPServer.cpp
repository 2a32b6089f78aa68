#include "plugin/MyStreamDeckPlugin.h"
#include "video/CallBackTimer.h"
#include "video/StreamWorker.h"
#include "video/stream_detail.h"

// Restarting a key never waits for its running worker: that one is only told to
// stop. The wait happens when its ring slot comes round again, 50 restarts later.
CallBackTimer* MyStreamDeckPlugin::ConnectRTSPServer(const std::string& context) {
  CameraRecord record;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    record = cameras.at(context);
  }

  if (CallBackTimer* current = record.timers[record.currentTimer]) current->RequestStop();

  const int next = record.currentTimer + 1 == kTimerRingSize ? 0 : record.currentTimer + 1;
  record.currentTimer = next;

  if (CallBackTimer* evicted = record.timers[next]) {
    // Retired without the mutex, so the evicted worker can still finish its sends.
    reaper.Retire({evicted});
    record.timers[next] = nullptr;
  }

  auto* timer = new CallBackTimer(context);
  record.timers[next] = timer;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    CameraRecord& stored = cameras.at(context);
    stored.currentTimer = next;
    stored.timers[next] = timer;
  }

  // The worker is handed its own timer, so two quick restarts can never leave
  // two workers watching the same stop flag.
  // Before the first worker thread exists, so no worker logs while it is set.
  FfmpegErrorCapture::Install();
  timer->Start(StreamWorker(this, timer));
  return timer;
}
