#pragma once

#include "video/key_reporter.h"

#include <memory>
#include <string>

class CameraSource;
class KeyInbox;
class KeyPictureMaker;
struct AVFrame;

// One key's share of its camera, on its own timer's thread: shows the
// connection's reports, and crops, scales and encodes the newest picture
// whenever the key is free for one. Runs once, until the key's inbox closes.
// A worker that fails closes its inbox and tells its key why.
class StreamWorker {
public:
  StreamWorker(KeyReporter& reporter, KeyAddress key, std::shared_ptr<KeyInbox> inbox,
               std::shared_ptr<CameraSource> source);
  void operator()(const std::string& context) const;

private:
  void Show() const;
  void Fail(const char* reason) const;
  void ShowPicture(KeyPictureMaker& maker, const AVFrame& picture, const KeyView& view) const;

  KeyReporter* reporter;
  KeyAddress key;
  std::shared_ptr<KeyInbox> inbox;
  // Held for the worker's life: the camera's connection ends with its last key.
  std::shared_ptr<CameraSource> source;
};
