#include "video/StreamWorker.h"

#include "video/camera_source.h"
#include "video/crop.h"
#include "video/key_image.h"
#include "video/key_inbox.h"

#include <utility>

namespace {

// The key's window of the picture, scaled to the key and encoded as base64
// JPEG text; false when the window could not be cut or scaled.
bool KeyPicture(const AVFrame& picture, const CropSettings& crop, std::string& text) {
  // The picture's own size: a camera may change resolution without a reconnect.
  const CropWindow window = ComputeCropWindow(picture.width, picture.height, crop.zoom, crop.x, crop.y);
  ffmpeg::Frame cropped = CropFrame(&picture, window.x, window.y, window.side, window.side);
  if (!cropped) return false;
  ffmpeg::Frame keyPicture = ScaleToKeyPicture(cropped.get(), crop.side);
  cropped.reset();
  if (!keyPicture) return false;
  // A failed encoding still goes out, as an empty text.
  EncodeKeyImage(nullptr, keyPicture.get(), text);
  return true;
}

}  // namespace

StreamWorker::StreamWorker(KeyReporter& reporter, KeyAddress key, std::shared_ptr<KeyInbox> inbox,
                           std::shared_ptr<CameraSource> source)
    : reporter(&reporter), key(std::move(key)), inbox(std::move(inbox)), source(std::move(source)) {}

void StreamWorker::operator()(const std::string&) const {
  reporter->ReportIdle(key);
  int n = 0;
  KeyInbox::Segment segment;
  while (inbox->Next(segment)) {
    if (segment.hasReport) {
      // The animation counts the packets of each stream from its start.
      if (segment.report.step == StreamStep::kStreaming) n = 0;
      reporter->ReportStep(key, segment.report);
    }
    for (int i = 0; i < segment.packets; ++i) reporter->ReportPacket(key, n++);
    if (segment.picture) {
      std::string text;
      if (KeyPicture(*segment.picture, reporter->CropFor(key), text)) reporter->ReportPicture(key, std::move(text));
    }
    // The picture's reference goes before the connection hears of it.
    segment = KeyInbox::Segment();
    inbox->Done();
  }
  reporter->ReportIdle(key);
}
