#pragma once

// The smallest camera picture that gives a key its own pixels: what an
// onvif:// camera's stream is chosen by.

struct KeyView;

struct PictureNeed {
  int width = 0;
  int height = 0;
};

// A key's window is min(width, height) / zoom on a side, so the picture's
// shorter side needs side × zoom pixels; a key in a block of columns × rows
// shares the block's part of the picture, which needs columns × side by rows
// × side.
PictureNeed NeedOf(const KeyView& view);

// Both sides at least as large as either need's.
PictureNeed Larger(PictureNeed a, PictureNeed b);
