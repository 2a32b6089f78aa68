#include "video/key_window.h"

CropWindow KeyWindow(int width, int height, const KeyView& view) {
  // The window has the shape of the picture it is scaled to.
  const Proportions shape{view.width, view.height};
  if (view.block.columns > 0) return ComputeBlockCellWindow(width, height, view.block, shape);
  return ComputeCropWindow(width, height, view.zoom, view.x, view.y, shape);
}
