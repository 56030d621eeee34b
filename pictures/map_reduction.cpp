/*
 * Splits items into blocks for cells and reduces a map row by row. Each cell keeps the largest
 * value over the rows and sites it covers, and Add must see the rows in order.
 */
#include "pictures/map_reduction.h"

#include <algorithm>

std::vector<ItemRange> EvenBlocks(size_t count, size_t cells) {
  cells = std::min(count, cells);
  std::vector<ItemRange> blocks(cells);
  // Integer division spreads the remainder: 10 items in 3 blocks give [0,3), [3,6), [6,10).
  for (size_t c = 0; c < cells; ++c) blocks[c] = {c * count / cells, (c + 1) * count / cells};
  return blocks;
}

std::vector<ItemRange> OverlappingBlocks(size_t count, size_t cells) {
  cells = std::min(count, cells);
  std::vector<ItemRange> blocks(cells);
  // Cell c spans [c, c + 1) x count / cells of the items' length.
  for (size_t c = 0; c < cells; ++c) {
    // The end rounds up, so an item a cell covers in part joins it: 10 items in 4 cells give
    // [0,3), [2,5), [5,8), [7,10).
    blocks[c] = {c * count / cells, ((c + 1) * count + cells - 1) / cells};
  }
  return blocks;
}

LargestOfBlocksReduction::LargestOfBlocksReduction(std::vector<ItemRange> up,
                                                   std::vector<ItemRange> across)
    : up_(std::move(up)),
      across_(std::move(across)),
      cells_(up_.size() * across_.size(), 0.0),
      reduced_(across_.size()) {}

void LargestOfBlocksReduction::Add(const double* values) {
  const size_t row = row_++;
  while (firstCell_ < up_.size() && up_[firstCell_].end <= row) ++firstCell_;
  // A row before the first cell row, or past the last, adds nothing.
  if (firstCell_ == up_.size() || up_[firstCell_].first > row) return;
  for (size_t i = 0; i < across_.size(); ++i) {
    // Starting from 0 relies on the values not being below zero.
    double largest = 0;
    for (size_t n = across_[i].first; n < across_[i].end; ++n)
      largest = std::max(largest, values[n]);
    reduced_[i] = largest;
  }
  // The cell rows that gather this row follow each other from firstCell_.
  for (size_t j = firstCell_; j < up_.size() && up_[j].first <= row; ++j) {
    if (row >= up_[j].end) continue;
    double* cells = &cells_[j * across_.size()];
    for (size_t i = 0; i < across_.size(); ++i) cells[i] = std::max(cells[i], reduced_[i]);
  }
}
