#include "viewer/map_blocks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>

namespace {

/// The first of `count` items that cell `cell` of `cells` covers: the
/// blocks differ in size by at most one and cover every item once.
size_t BlockStart(size_t cell, size_t count, size_t cells) { return cell * count / cells; }

/// The largest of the values and zero; a NaN is passed over, as
/// std::max(largest, value) passes it. Four at a time, in two pairs, where the
/// processor has them: maxpd keeps its second operand where either is a NaN
/// and where both are equal, as the comparison below does, so that the
/// result is the same whatever the order (the compiler vectorises neither
/// form of it by itself, for what a NaN and a zero's sign would do).
double LargestFromZero(const double* values, size_t count) {
  size_t n = 0;
  double largest = 0;
#if defined(__SSE2__)
  __m128d a = _mm_setzero_pd();
  __m128d b = _mm_setzero_pd();
  for (; n + 4 <= count; n += 4) {
    a = _mm_max_pd(_mm_loadu_pd(values + n), a);
    b = _mm_max_pd(_mm_loadu_pd(values + n + 2), b);
  }
  double lanes[4];
  _mm_storeu_pd(lanes, a);
  _mm_storeu_pd(lanes + 2, b);
  for (double lane : lanes) largest = lane > largest ? lane : largest;
#endif
  for (; n < count; ++n) largest = values[n] > largest ? values[n] : largest;
  return largest;
}

}  // namespace

std::vector<double> LargestOfSiteBlocks(const std::vector<double>& row, size_t maxSites) {
  return LargestOfSiteBlocks(row.data(), row.size(), maxSites);
}

std::vector<double> LargestOfSiteBlocks(const double* row, size_t sites, size_t maxSites) {
  const size_t columns = std::min(sites, std::max<size_t>(maxSites, 1));
  if (columns == sites) return std::vector<double>(row, row + sites);
  std::vector<double> reduced(columns);
  // The blocks' ends as BlockStart gives them, without a division a block:
  // each is `whole` sites on from the last, and one more when the parts
  // left over add up to a whole column.
  const size_t whole = sites / columns;
  const size_t part = sites % columns;
  size_t start = 0;
  size_t over = 0;
  for (size_t c = 0; c < columns; ++c) {
    size_t end = start + whole;
    over += part;
    if (over >= columns) {
      over -= columns;
      ++end;
    }
    const double largest = LargestFromZero(row + start, end - start);
    reduced[c] = largest;
    start = end;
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
  // The site blocks' ends, worked out once rather than at every row.
  std::vector<size_t> siteEnds(blocks.sites);
  for (size_t s = 0; s < blocks.sites; ++s) siteEnds[s] = BlockStart(s + 1, sites, blocks.sites);
  for (size_t r = 0; r < blocks.rows; ++r) {
    double* cells = &blocks.cells[r * blocks.sites];
    for (size_t row = BlockStart(r, rows, blocks.rows); row < BlockStart(r + 1, rows, blocks.rows);
         ++row) {
      const std::vector<double>& values = map[row];
      size_t n = 0;
      for (size_t s = 0; s < blocks.sites; ++s) {
        double largest = cells[s];
        for (; n < siteEnds[s]; ++n) largest = values[n] > largest ? values[n] : largest;
        cells[s] = largest;
      }
    }
  }
  return blocks;
}

ProfilePoints FarthestOfSiteBlocks(const std::vector<double>& values, size_t columns) {
  ProfilePoints points;
  const size_t count = std::min(values.size(), std::max<size_t>(columns, 1));
  points.sites.resize(count);
  points.values.resize(count);
  for (size_t c = 0; c < count; ++c) {
    const size_t first = BlockStart(c, values.size(), count);
    const size_t end = BlockStart(c + 1, values.size(), count);
    double farthest = values[first];
    for (size_t n = first + 1; n < end; ++n) {
      if (std::abs(values[n]) > std::abs(farthest)) farthest = values[n];
    }
    points.sites[c] = static_cast<double>(first + end - 1) / 2 + 1;
    points.values[c] = farthest;
  }
  return points;
}

ProfilePoints EnvelopeOfBlocks(const std::vector<double>& t, const std::vector<double>& values,
                               size_t columns) {
  ProfilePoints points;
  const size_t count = std::min(t.size(), values.size());
  const size_t blocks = std::max<size_t>(columns, 1);
  if (count <= 2 * blocks) {
    points.sites.assign(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(count));
    points.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
    return points;
  }
  const auto add = [&](size_t row) {
    points.sites.push_back(t[row]);
    points.values.push_back(values[row]);
  };
  for (size_t b = 0; b < blocks; ++b) {
    const size_t first = BlockStart(b, count, blocks);
    const size_t end = BlockStart(b + 1, count, blocks);
    size_t low = end;
    size_t high = end;
    for (size_t row = first; row < end; ++row) {
      if (std::isnan(values[row])) continue;
      if (low == end || values[row] < values[low]) low = row;
      if (high == end || values[row] > values[high]) high = row;
    }
    if (low == end) {
      add(first);
      continue;
    }
    add(std::min(low, high));
    if (low != high) add(std::max(low, high));
  }
  return points;
}
