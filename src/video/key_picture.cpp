#include "video/key_picture.h"

#include "video/crop.h"
#include "video/key_window.h"

#include <algorithm>

bool KeyPictureMaker::KeyPicture(const AVFrame& picture, const KeyView& view, std::string& text) {
  // The picture's own size: a camera may change resolution without a reconnect.
  const CropWindow window = KeyWindow(picture.width, picture.height, view);
  ffmpeg::Frame cropped = CropFrame(&picture, window.x, window.y, window.width, window.height);
  if (!cropped) return false;
  ffmpeg::Frame keyPicture = keyScaler.Scale(cropped.get(), view.width, view.height);
  cropped.reset();
  if (!keyPicture) return false;
  // A failed encoding sends nothing: the key keeps its last picture.
  return keyEncoder.Encode(keyPicture.get(), text) == 1 && !text.empty();
}

bool KeyPictureMaker::PreviewPicture(const AVFrame& picture, std::string& text, int& width, int& height) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  // Even sides: 4:2:0 halves them.
  width = std::min(kPreviewWidth, picture.width) & ~1;
  height = static_cast<int>(static_cast<long long>(picture.height) * width / picture.width) & ~1;
  if (width < 2 || height < 2) return false;
  ffmpeg::Frame scaled = previewScaler.Scale(&picture, width, height);
  return scaled && previewEncoder.Encode(scaled.get(), text) == 1 && !text.empty();
}
