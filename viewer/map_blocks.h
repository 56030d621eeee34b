#pragma once

#include <cstddef>
#include <vector>

/// A space-time map brought to a drawing's resolution: rows × sites cells,
/// row after row, each the largest |b_n|² of the block of the map it covers,
/// so that a polaron of one site or one row never falls between two pixels.
struct MapBlocks {
  size_t rows = 0;
  size_t sites = 0;
  std::vector<double> cells;
};

/// Reduces one row of |b_n|² to at most `maxSites` columns (at least 1),
/// each the largest value of its block of sites; a row that fits is kept.
std::vector<double> LargestOfSiteBlocks(const std::vector<double>& row, size_t maxSites);
/// The same for the `sites` values at `row`.
std::vector<double> LargestOfSiteBlocks(const double* row, size_t sites, size_t maxSites);

/// Reduces `map` (rows of equal length) to at most `maxRows` × `maxSites`
/// cells (each at least 1); a map that fits keeps its own cells.
MapBlocks LargestOfBlocks(const std::vector<std::vector<double>>& map, size_t maxRows,
                          size_t maxSites);

/// A profile of one value a site brought to at most `columns` points (at
/// least 1), over the blocks of sites LargestOfSiteBlocks takes: each point
/// is at the block's middle site, numbered from 1, and is the block's value
/// farthest from zero, its sign kept: the largest |b_n|² of the block, or
/// the largest displacement either way, so that a peak one site wide is
/// never lost between two pixels. A profile that fits keeps every site.
struct ProfilePoints {
  std::vector<double> sites;
  std::vector<double> values;
};
ProfilePoints FarthestOfSiteBlocks(const std::vector<double>& values, size_t columns);

/// A time series brought to at most two points a pixel column: the rows
/// in blocks of consecutive rows (as many blocks as `columns`, at least 1),
/// each block its smallest and its largest value in the order they came,
/// at their own times, so that the line drawn spans every value of the
/// block and a spike of one row stays. Values that are not numbers (a file
/// without the series) are passed over; a block of nothing else is one
/// such point, which draws nothing. A series that fits keeps every row.
ProfilePoints EnvelopeOfBlocks(const std::vector<double>& t, const std::vector<double>& values,
                               size_t columns);
