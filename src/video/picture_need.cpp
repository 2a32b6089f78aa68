#include "video/picture_need.h"

#include "video/key_reporter.h"

#include <algorithm>
#include <cmath>

PictureNeed NeedOf(const KeyView& view) {
  if (view.block.columns > 0 && view.block.rows > 0)
    return PictureNeed{view.block.columns * view.side, view.block.rows * view.side};
  const int side = static_cast<int>(std::ceil(view.side * std::max(view.zoom, 1.0)));
  return PictureNeed{side, side};
}

PictureNeed Larger(PictureNeed a, PictureNeed b) {
  return PictureNeed{std::max(a.width, b.width), std::max(a.height, b.height)};
}
