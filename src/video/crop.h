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
// Zoom counts in hundredths: a whole number gives the window it always gave.
CropWindow ComputeCropWindow(int width, int height, double zoom, int x, int y);

// One key's square cell in a block of columns x rows keys laid over a picture.
struct BlockCell {
  int columns = 0;
  int rows = 0;
  int column = 0;
  int row = 0;
};

// The block covers the largest centred part of the picture that has its
// proportions; the cells share one whole-pixel side, so neighbours meet
// without a seam or an overlap. A block without columns or rows, or a cell
// outside it, gives an empty window.
CropWindow ComputeBlockCellWindow(int width, int height, const BlockCell& cell);

// The filter graph description for cutting (cx, cy, outWidth, outHeight) out of
// a picture; at most 511 characters are written into buffer.
void FormatCropDescription(char (&buffer)[512], int width, int height, int pixelFormat, int cx, int cy,
                           int outWidth, int outHeight);

// The window cut out of picture through a one-picture filter graph; null on failure.
ffmpeg::Frame CropFrame(const AVFrame* picture, int cx, int cy, int outWidth, int outHeight);
