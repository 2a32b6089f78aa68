#pragma once

// The smallest camera picture that gives a key its own pixels: what an
// onvif:// camera's stream is chosen by.

struct KeyView;

struct PictureNeed {
  int width = 0;
  int height = 0;
};

// A key's window has the shape of its picture (square on a key, 200 x 100 on
// a dial's part of the touch strip) and is 1 / zoom of the picture's height,
// so the picture needs width × zoom by height × zoom pixels for the window to
// have the key's own; a key in a block of columns × rows shares the block's
// part of the picture, which needs columns × width by rows × height.
PictureNeed NeedOf(const KeyView& view);

// Both sides at least as large as either need's.
PictureNeed Larger(PictureNeed a, PictureNeed b);
