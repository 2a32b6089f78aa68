#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "video/CallBackTimer.h"
#include "video/StreamWorker.h"
#include "video/key_inbox.h"
#include "video/picture_need.h"
#include "video/stream_detail.h"

#include <vector>

// Restarting a key never waits: its running worker is only told to stop, which
// takes it off its camera at once, and the worker 50 restarts old that leaves
// the ring's slot goes to the reaper.
CallBackTimer* MyStreamDeckPlugin::ConnectRTSPServer(const std::string& context, bool tryAgain) {
  std::string url;
  std::chrono::seconds refresh{kDefaultRefreshSeconds};
  int picturesPerSecond = 0;
  bool previewing = false;
  int next = 0;
  std::vector<std::unique_ptr<CallBackTimer>> evicted;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    CameraRecord& record = cameras.at(context);
    url = record.url;
    refresh = std::chrono::seconds{record.refreshSeconds};
    picturesPerSecond = record.picturesPerSecond;
    previewing = openPages.count(context) != 0;
    if (record.timers[record.currentTimer]) record.timers[record.currentTimer]->RequestStop();
    next = record.currentTimer + 1 == kTimerRingSize ? 0 : record.currentTimer + 1;
    if (record.timers[next]) evicted.push_back(std::move(record.timers[next]));
  }
  reaper.Retire(std::move(evicted));
  if (url.empty()) {
    ShowNoCamera(context);
    return nullptr;
  }

  // The previous worker has left its camera by now: a key alone on its camera
  // gets a fresh connection, as it would on its own.
  // Before the first connection thread exists, so none logs while it is set.
  FfmpegErrorCapture::Install();
  auto inbox = std::make_shared<KeyInbox>();
  // Known before the key's first picture: the camera may turn out to be a still one at once.
  inbox->WantSnapshotEvery(refresh);
  inbox->WantPicturesPerSecond(picturesPerSecond);
  inbox->WantPreview(previewing);
  // An onvif:// camera's stream is chosen by what its keys show.
  inbox->WantPicture(NeedOf(ViewFor(KeyAddress{context, 0})));
  std::shared_ptr<CameraSource> camera = cameraHub.Join(url, inbox, tryAgain);
  auto timer = std::make_unique<CallBackTimer>(context);
  timer->SetStopHook([inbox] { inbox->Close(); });
  CallBackTimer* started = timer.get();
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    CameraRecord& stored = cameras.at(context);
    stored.timers[next] = std::move(timer);
    stored.currentTimer = next;
    stored.currentWorker = started->id;
    stored.inbox = inbox;
  }

  started->Start(StreamWorker(*this, KeyAddress{context, started->id}, inbox, camera));
  // The worker holds its own share now; this one may yet be the last (a
  // worker that ended at once), so it is let go of off this thread.
  reaper.Drop(std::move(camera));
  return started;
}

// A key whose address was cleared: its camera stopped above; what the stopped
// worker still sends is dropped, and the key shows the idle picture with empty lines.
void MyStreamDeckPlugin::ShowNoCamera(const std::string& context) {
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    CameraRecord& record = cameras.at(context);
    record.currentWorker = 0;
    record.inbox.reset();
  }
  ShowDefaultImage(kIdleImage, context);
  SetKeyTitle("", context);
  ShowStatus("", context);
  ShowDetail("", context);
}
