#pragma once

#include <cstddef>
#include <vector>

/// The items (rows or sites) one cell of a reduced map gathers: [first, end).
struct ItemRange {
  size_t first = 0;
  size_t end = 0;
};

/// `cells` blocks over `count` items, each item in one block, the blocks
/// differing in size by at most one item; as many blocks as items when
/// there are fewer items than cells.
std::vector<ItemRange> EvenBlocks(size_t count, size_t cells);

/// `cells` cells laid over `count` items along the same length, each taking
/// every item it covers in part: neighbouring cells may share an item, so
/// that no item falls between two cells when the counts do not divide.
/// As many cells as items when there are fewer items than cells.
std::vector<ItemRange> OverlappingBlocks(size_t count, size_t cells);

/// A map of values not below zero brought to a drawing's resolution as its
/// rows go by, one at a time and in order: each cell holds the largest
/// value of the rows and sites it gathers, so that a peak one site wide or
/// one row long is never lost between two pixels. What it holds is its
/// cells alone, however many rows pass.
class LargestOfBlocksReduction {
 public:
  /// Cell row j gathers the rows up[j] and cell column i the sites
  /// across[i]; the ranges' ends never go back from one cell to the next.
  LargestOfBlocksReduction(std::vector<ItemRange> up, std::vector<ItemRange> across);

  /// The next row's values, one per site.
  void Add(const double* values);

  size_t Rows() const { return up_.size(); }
  size_t Columns() const { return across_.size(); }
  /// Rows() x Columns() cells, row after row from the first.
  const std::vector<double>& Cells() const { return cells_; }

 private:
  std::vector<ItemRange> up_, across_;
  std::vector<double> cells_;
  std::vector<double> reduced_;  // the row being added, across the cells
  size_t row_ = 0;               // the row Add takes next
  size_t firstCell_ = 0;         // the first cell row that row_ may belong to
};
