#include "video/picture_need.h"

#include "video/key_reporter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLargestZoom = 1000;

}  // namespace

PictureNeed NeedOf(const KeyView& view) {
  if (view.block.columns > 0 && view.block.rows > 0)
    return PictureNeed{view.block.columns * view.width, view.block.rows * view.height};
  // As the window reads it: below 1 (or no number) is 1. A zoom beyond any
  // camera's pictures only asks for the largest stream.
  const double zoom = view.zoom >= 1 ? std::min(view.zoom, kLargestZoom) : 1.0;
  return PictureNeed{static_cast<int>(std::ceil(view.width * zoom)), static_cast<int>(std::ceil(view.height * zoom))};
}

PictureNeed Larger(PictureNeed a, PictureNeed b) {
  return PictureNeed{std::max(a.width, b.width), std::max(a.height, b.height)};
}
