#pragma once

#include "video/key_image.h"
#include "video/key_reporter.h"

#include <string>

struct AVFrame;

// Turns one key's camera pictures into the key's JPEG text, and into the
// settings page's preview. It keeps its scalers and encoders from picture to
// picture, so a key pays for setting them up only when the camera's picture
// or the key's size changes. Owned by the key's worker and used on its thread
// alone.
class KeyPictureMaker {
public:
  // The key's window of picture, scaled to the key and encoded as base64
  // JPEG text; false when the window could not be cut, scaled or encoded.
  bool KeyPicture(const AVFrame& picture, const KeyView& view, std::string& text);

  // The whole picture, kPreviewWidth wide at most, in the camera's
  // proportions; false when it could not be scaled or encoded.
  bool PreviewPicture(const AVFrame& picture, std::string& text, int& width, int& height);

private:
  PictureScaler keyScaler;
  KeyImageEncoder keyEncoder;
  // The preview's own, so that a key and its preview do not set each other's up anew.
  PictureScaler previewScaler;
  KeyImageEncoder previewEncoder;
};

// The settings page's preview: wide enough to place a crop window by hand.
inline constexpr int kPreviewWidth = 320;
