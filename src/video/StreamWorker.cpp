#include "video/StreamWorker.h"

#include "video/camera_source.h"
#include "video/key_inbox.h"
#include "video/key_picture.h"
#include "video/picture_rate.h"

#include <chrono>
#include <exception>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How often the settings page's preview is refreshed: seldom enough to cost
// the key next to nothing.
constexpr Clock::duration kPreviewInterval = std::chrono::milliseconds{500};

}  // namespace

StreamWorker::StreamWorker(KeyReporter& reporter, KeyAddress key, std::shared_ptr<KeyInbox> inbox,
                           std::shared_ptr<CameraSource> source)
    : reporter(&reporter), key(std::move(key)), inbox(std::move(inbox)), source(std::move(source)) {}

void StreamWorker::ShowPicture(KeyPictureMaker& maker, const AVFrame& picture, const KeyView& view) const {
  std::string text;
  if (maker.KeyPicture(picture, view, text)) reporter->ReportPicture(key, std::move(text));
}

void StreamWorker::operator()(const std::string&) const {
  try {
    Show();
  } catch (const std::exception& failure) {
    Fail(failure.what());
  } catch (...) {
    Fail("unknown error");
  }
}

void StreamWorker::Fail(const char* reason) const {
  // Off its camera at once: a closed inbox counts in no demand and holds no picture.
  inbox->Close();
  StreamReport report;
  report.step = StreamStep::kKeyFailed;
  report.text = reason;
  reporter->ReportStep(key, report);
}

void StreamWorker::Show() const {
  reporter->ReportIdle(key);
  // The worker's own: its scalers and encoders live on this thread alone.
  KeyPictureMaker maker;
  int n = 0;
  PictureRateCap cap;
  Clock::time_point lastPreview{};
  // The newest picture that the cap held back, shown at the key's next turn
  // unless a newer one comes first: after a burst, the key shows its last picture.
  SharedFrame held;
  KeyInbox::Segment segment;
  for (;;) {
    const Clock::time_point until = held ? cap.Due() : Clock::time_point::max();
    const KeyInbox::Wait got = inbox->Next(segment, until);
    if (got == KeyInbox::Wait::kClosed) break;
    if (got == KeyInbox::Wait::kTimeUp) {
      const KeyView view = reporter->ViewFor(key);
      if (cap.Take(Clock::now(), view.picturesPerSecond)) ShowPicture(maker, *std::exchange(held, nullptr), view);
      inbox->NextPictureDue(cap.Due());
      continue;
    }
    if (segment.hasReport) {
      // The animation counts the packets of each stream from its start.
      if (segment.report.step == StreamStep::kStreaming) n = 0;
      // A picture from before a new attempt is not the camera's any more.
      if (segment.report.step == StreamStep::kOpening) held.reset();
      reporter->ReportStep(key, segment.report);
    }
    for (int i = 0; i < segment.packets; ++i) reporter->ReportPacket(key, n++);
    if (segment.picture) {
      // The inbox hears a changed refresh time, cap or preview from whoever
      // changes it, at once; a view taken before the change must not undo it.
      const KeyView view = reporter->ViewFor(key);
      const Clock::time_point now = Clock::now();
      // Costs nothing while no settings page is open.
      if (view.previewing && now - lastPreview >= kPreviewInterval) {
        std::string text;
        int width = 0;
        int height = 0;
        if (maker.PreviewPicture(*segment.picture, text, width, height)) {
          reporter->ReportPreview(key, std::move(text), width, height);
          lastPreview = now;
        }
      }
      held.reset();
      if (cap.Take(now, view.picturesPerSecond)) {
        ShowPicture(maker, *segment.picture, view);
      } else {
        held = segment.picture;
      }
      // Told before the connection hears that this picture is done.
      inbox->NextPictureDue(cap.Due());
    }
    // The picture's reference goes before the connection hears of it.
    segment = KeyInbox::Segment();
    inbox->Done();
  }
  held.reset();
  reporter->ReportIdle(key);
}
