#include "viewer/map_blocks.h"

#include <algorithm>

namespace {

/// The first of `count` items that cell `cell` of `cells` covers: the
/// blocks differ in size by at most one and cover every item once.
size_t BlockStart(size_t cell, size_t count, size_t cells) { return cell * count / cells; }

}  // namespace

std::vector<double> LargestOfSiteBlocks(const std::vector<double>& row, size_t maxSites) {
  const size_t columns = std::min(row.size(), std::max<size_t>(maxSites, 1));
  if (columns == row.size()) return row;
  std::vector<double> reduced(columns, 0.0);
  for (size_t c = 0; c < columns; ++c) {
    const size_t end = BlockStart(c + 1, row.size(), columns);
    for (size_t n = BlockStart(c, row.size(), columns); n < end; ++n) {
      reduced[c] = std::max(reduced[c], row[n]);
    }
  }
  return reduced;
}

MapBlocks LargestOfBlocks(const std::vector<std::vector<double>>& map, size_t maxRows,
                          size_t maxSites) {
  MapBlocks blocks;
  if (map.empty() || map.front().empty()) return blocks;
  const size_t rows = map.size();
  const size_t sites = map.front().size();
  blocks.rows = std::min(rows, std::max<size_t>(maxRows, 1));
  blocks.sites = std::min(sites, std::max<size_t>(maxSites, 1));
  blocks.cells.assign(blocks.rows * blocks.sites, 0.0);
  for (size_t r = 0; r < blocks.rows; ++r) {
    double* cells = &blocks.cells[r * blocks.sites];
    for (size_t row = BlockStart(r, rows, blocks.rows); row < BlockStart(r + 1, rows, blocks.rows);
         ++row) {
      const std::vector<double>& values = map[row];
      for (size_t s = 0; s < blocks.sites; ++s) {
        const size_t end = BlockStart(s + 1, sites, blocks.sites);
        for (size_t n = BlockStart(s, sites, blocks.sites); n < end; ++n) {
          cells[s] = std::max(cells[s], values[n]);
        }
      }
    }
  }
  return blocks;
}
