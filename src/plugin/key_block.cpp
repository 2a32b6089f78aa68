/*
 * Finds a key's cell in the bounding rectangle of its block's places: the block's size in columns
 * and rows, and the key's offset from its top-left corner.
 */
#include "plugin/key_block.h"

#include <algorithm>

BlockCell CellInBlock(const KeyPlace& key, const std::vector<KeyPlace>& places) {
  // Starting from the key's own place gives a 1×1 block when places is empty; keys at columns 2
  // and 4 with the key at 3 give columns 3, column 1.
  int left = key.column;
  int right = key.column;
  int top = key.row;
  int bottom = key.row;
  for (const KeyPlace& place : places) {
    left = std::min(left, place.column);
    right = std::max(right, place.column);
    top = std::min(top, place.row);
    bottom = std::max(bottom, place.row);
  }
  BlockCell cell;
  cell.columns = right - left + 1;
  cell.rows = bottom - top + 1;
  cell.column = key.column - left;
  cell.row = key.row - top;
  return cell;
}
