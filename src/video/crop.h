#pragma once

#include "video/ffmpeg_holders.h"

#include <cstddef>
#include <string>

struct CropWindow {
  int x = 0;
  int y = 0;
  int side = 0;
};

// The square window for a picture of width x height and the key's zoom, x and
// y. A zoom below 1 counts as 1, and the window is kept inside the picture.
CropWindow ComputeCropWindow(int width, int height, int zoom, int x, int y);

// The filter graph description for cutting (cx, cy, outWidth, outHeight) out of
// a picture; at most 511 characters are written into buffer.
void FormatCropDescription(char (&buffer)[512], int width, int height, int pixelFormat, int cx, int cy,
                           int outWidth, int outHeight);

// The window cut out of picture through a one-picture filter graph; null on failure.
ffmpeg::Frame CropFrame(const AVFrame* picture, int cx, int cy, int outWidth, int outHeight);
