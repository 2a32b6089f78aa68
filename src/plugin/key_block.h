#pragma once

#include "video/crop.h"

#include <vector>

// Where a key sits on its device, as its appearance told.
struct KeyPlace {
  int column = 0;
  int row = 0;
};

// The key's cell in the block that the places of the block's keys span: their
// bounding rectangle, so a place left empty is a gap, not a shift. The key's
// own place counts whether or not places holds it.
BlockCell CellInBlock(const KeyPlace& key, const std::vector<KeyPlace>& places);
