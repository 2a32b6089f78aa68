#include "video/key_window.h"

CropWindow KeyWindow(int width, int height, const KeyView& view) {
  if (view.block.columns > 0) return ComputeBlockCellWindow(width, height, view.block);
  return ComputeCropWindow(width, height, view.zoom, view.x, view.y);
}
