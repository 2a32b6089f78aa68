#include "plugin/MyStreamDeckPlugin.h"
#include "plugin/default_images.h"
#include "video/CallBackTimer.h"
#include "video/StreamWorker.h"
#include "video/key_inbox.h"
#include "video/picture_need.h"
#include "video/stream_detail.h"

#include <exception>
#include <vector>

namespace {

// The event thread's share of a camera goes to the reaper however the
// function that holds it is left: it may be the last one, whose end joins the
// camera's thread.
class ShareForReaper {
public:
  ShareForReaper(TimerReaper& reaper, std::shared_ptr<CameraSource> share) : reaper(reaper), share(std::move(share)) {}
  ~ShareForReaper() { reaper.Drop(std::move(share)); }
  ShareForReaper(const ShareForReaper&) = delete;
  ShareForReaper& operator=(const ShareForReaper&) = delete;
  const std::shared_ptr<CameraSource>& Get() const { return share; }

private:
  TimerReaper& reaper;
  std::shared_ptr<CameraSource> share;
};

}  // namespace

// Restarting a key never waits: its running worker goes to the reaper, which
// tells it to stop, taking it off its camera at once, and joins it later.
CallBackTimer* MyStreamDeckPlugin::ConnectRTSPServer(const std::string& context, bool tryAgain) {
  std::string url;
  std::chrono::seconds refresh{kDefaultRefreshSeconds};
  int picturesPerSecond = 0;
  bool previewing = false;
  std::vector<std::unique_ptr<CallBackTimer>> stopped;
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    CameraRecord& record = cameras.at(context);
    url = record.url;
    refresh = std::chrono::seconds{record.refreshSeconds};
    picturesPerSecond = record.picturesPerSecond;
    previewing = openPages.count(context) != 0;
    if (record.worker) stopped.push_back(std::move(record.worker));
  }
  reaper.Retire(std::move(stopped));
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
  const ShareForReaper camera(reaper, cameraHub.Join(url, inbox, tryAgain));
  auto timer = std::make_unique<CallBackTimer>(context);
  timer->SetStopHook([inbox] { inbox->Close(); });
  CallBackTimer* started = timer.get();
  {
    std::lock_guard<std::mutex> lock(camerasMutex);
    CameraRecord& stored = cameras.at(context);
    stored.worker = std::move(timer);
    stored.currentWorker = started->id;
    stored.inbox = inbox;
  }

  try {
    started->Start(StreamWorker(*this, KeyAddress{context, started->id}, inbox, camera.Get()));
  } catch (const std::exception& failure) {
    // No thread for the worker: the key leaves its camera and says so.
    inbox->Close();
    StreamReport report;
    report.step = StreamStep::kKeyFailed;
    report.text = failure.what();
    ReportStep(KeyAddress{context, started->id}, report);
  }
  // The worker holds its own share now; the event thread's goes to the
  // reaper, as it may yet be the last (a worker that ended at once).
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
