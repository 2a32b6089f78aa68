#pragma once

#include "video/crop.h"
#include "video/key_reporter.h"

// The part of a width x height picture that a key shows: its cell of a block,
// or else the window of its own zoom, x and y; in the shape of the key's
// picture (a dial's part of the touch strip is twice as wide as high).
CropWindow KeyWindow(int width, int height, const KeyView& view);
