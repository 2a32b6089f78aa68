#pragma once

#include "video/ffmpeg_holders.h"

#include <cstddef>
#include <string>

struct CropWindow {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The shape of the picture a window is cut for, width to height: a key's
// picture is square, a dial's part of the touch strip twice as wide as high.
struct Proportions {
  int width = 1;
  int height = 1;
};

// The window of the given shape for a picture of width x height and the
// key's zoom, x and y. At zoom 1 it is the picture's full height, or its full
// width where the shape is wider than the picture. A zoom below 1 counts as
// 1, and the window is kept inside the picture. Zoom counts in hundredths: a
// whole number gives the window it always gave.
CropWindow ComputeCropWindow(int width, int height, double zoom, int x, int y, Proportions shape = {});

// One key's cell in a block of columns x rows keys laid over a picture.
struct BlockCell {
  int columns = 0;
  int rows = 0;
  int column = 0;
  int row = 0;
};

// Each cell has the shape of its key's picture, and the block covers the
// largest centred part of the picture that has the block's proportions; the
// cells share one whole-pixel width and height, so neighbours meet without a
// seam or an overlap. A block without columns or rows, or a cell outside it,
// gives an empty window.
CropWindow ComputeBlockCellWindow(int width, int height, const BlockCell& cell, Proportions shape = {});

// The filter graph description for cutting (cx, cy, outWidth, outHeight) out of
// a picture; at most 511 characters are written into buffer.
void FormatCropDescription(char (&buffer)[512], int width, int height, int pixelFormat, int cx, int cy,
                           int outWidth, int outHeight);

// The window cut out of picture, as a new reference to its buffers where the
// planes allow (a one-picture filter graph otherwise); null when the window
// does not lie inside the picture or cannot be cut.
ffmpeg::Frame CropFrame(const AVFrame* picture, int cx, int cy, int outWidth, int outHeight);
