// The space-time map of the viewer: the rows its history keeps of a run of
// any length, and the cells it draws of them at a drawing's resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "viewer/map_blocks.h"
#include "viewer/view_frame.h"

namespace {

constexpr size_t Sites = 7;

/// Refresh k: a small even |b_n|² with a spike of 1 on site k mod Sites,
/// so that every refresh leaves a mark no other one makes.
ViewFrame SpikeFrame(size_t k) {
  ViewFrame frame;
  frame.t = 0.5 * static_cast<double>(k);
  frame.probability.assign(Sites, 1e-3);
  frame.probability[k % Sites] = 1;
  return frame;
}

TEST(MapHistory, KeepsEveryRefreshsSpikeOnAFullMapWhateverTheRunsLength) {
  constexpr size_t Max = FrameHistory::MaxMapRows;
  // Around each fold of the map (when it fills) and far beyond.
  for (size_t refreshes : {size_t{5}, Max - 1, Max, Max + 1, 2 * Max + 3, 5 * Max + 17}) {
    SCOPED_TRACE(refreshes);
    FrameHistory history;
    for (size_t k = 0; k < refreshes; ++k) history.Append(SpikeFrame(k));
    const auto& rows = history.MapRows();
    const auto& times = history.MapTimes();
    ASSERT_EQ(rows.size(), times.size());
    ASSERT_LT(rows.size(), Max);
    EXPECT_GT(rows.size(), std::min(refreshes, Max / 2) - 1);
    for (const auto& row : rows) ASSERT_EQ(row.size(), Sites);
    EXPECT_EQ(times.front(), 0);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_EQ(history.Times().size(), refreshes);
    // Each refresh is in the row of the last time at or before its own.
    for (size_t k = 0; k < refreshes; ++k) {
      const ViewFrame frame = SpikeFrame(k);
      const size_t row = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), frame.t) -
                                             times.begin() - 1);
      ASSERT_EQ(rows[row][k % Sites], 1) << "refresh " << k << " in row " << row;
    }
  }
}

TEST(MapHistory, KeepsALongChainsRowsInBlocksOfSitesWithEverySpike) {
  constexpr size_t Columns = FrameHistory::MaxMapSites;
  // Fewer sites than columns, exactly as many, blocks of unequal size, and
  // the longest chain.
  for (size_t sites : {size_t{71}, Columns, 3 * Columns + 5, size_t{1000000}}) {
    SCOPED_TRACE(sites);
    FrameHistory history;
    const size_t spikes[] = {0, sites / 3, sites - 1};
    for (size_t site : spikes) {
      ViewFrame frame;
      frame.t = static_cast<double>(history.Times().size());
      frame.probability.assign(sites, 1e-6);
      frame.probability[site] = 0.5;
      history.Append(frame);
    }
    EXPECT_EQ(history.MapSites(), sites);
    const auto& rows = history.MapRows();
    ASSERT_EQ(rows.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(rows[k].size(), std::min(sites, Columns));
      EXPECT_EQ(std::count(rows[k].begin(), rows[k].end(), 0.5), 1);
      // The spike is in the column whose block of sites holds it.
      const size_t column =
          static_cast<size_t>(std::find(rows[k].begin(), rows[k].end(), 0.5) - rows[k].begin());
      const size_t columns = rows[k].size();
      EXPECT_LE(column * sites / columns, spikes[k]);
      EXPECT_LT(spikes[k], (column + 1) * sites / columns);
    }
  }
}

/// A map of `rows` × `sites` of 0 with one 1 at (r, s).
std::vector<std::vector<double>> SpikeMap(size_t rows, size_t sites, size_t r, size_t s) {
  std::vector<std::vector<double>> map(rows, std::vector<double>(sites, 0.0));
  map[r][s] = 1;
  return map;
}

TEST(MapBlocks, KeepASpikeOfOneCellWhereverItIsAndTheCellsOfAMapThatFits) {
  struct Case {
    size_t rows, sites, maxRows, maxSites;
    size_t keptRows, keptSites;
  };
  const Case cases[] = {
      {10, 7, 3, 2, 3, 2},     // reduced both ways, blocks of unequal size
      {10, 7, 10, 7, 10, 7},   // fits exactly
      {4, 5, 100, 100, 4, 5},  // fits with room
      {9, 3, 1, 1, 1, 1},      // one pixel
      {9, 3, 0, 0, 1, 1},      // a rectangle not laid out yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rows << "x" << c.sites << " to " << c.maxRows << "x" << c.maxSites);
    size_t lastCell = 0;
    for (size_t r = 0; r < c.rows; ++r) {
      for (size_t s = 0; s < c.sites; ++s) {
        const MapBlocks blocks =
            LargestOfBlocks(SpikeMap(c.rows, c.sites, r, s), c.maxRows, c.maxSites);
        ASSERT_EQ(blocks.rows, c.keptRows);
        ASSERT_EQ(blocks.sites, c.keptSites);
        ASSERT_EQ(std::count(blocks.cells.begin(), blocks.cells.end(), 1.0), 1);
        const size_t cell = static_cast<size_t>(
            std::find(blocks.cells.begin(), blocks.cells.end(), 1.0) - blocks.cells.begin());
        const size_t cellRow = cell / blocks.sites;
        const size_t cellSite = cell % blocks.sites;
        if (c.keptRows == c.rows && c.keptSites == c.sites) {
          EXPECT_EQ(cellRow, r);
          EXPECT_EQ(cellSite, s);
        }
        // Blocks follow the map's order: a later row never lands lower.
        if (s == 0) {
          EXPECT_GE(cellRow, lastCell / blocks.sites);
          lastCell = cell;
        }
        if (r + 1 == c.rows && s + 1 == c.sites) {
          EXPECT_EQ(cell, blocks.cells.size() - 1);
        }
        if (r == 0 && s == 0) {
          EXPECT_EQ(cell, 0u);
        }
      }
    }
  }
  EXPECT_TRUE(LargestOfBlocks({}, 10, 10).cells.empty());
}

TEST(ProfilePoints, KeepAPeakOfOneSiteAtItsBlockWithItsSignAndEverySiteOfAProfileThatFits) {
  struct Case {
    size_t sites, columns, kept;
    double peak;  // the one value away from the small ones
  };
  const Case cases[] = {
      {1000, 7, 7, 0.8},   // reduced, blocks of unequal size
      {1000, 7, 7, -0.3},  // a displacement below zero is farther than the rest
      {50, 50, 50, 0.5},   // fits exactly
      {5, 300, 5, -1.0},   // fits with room
      {20, 0, 1, 2.0},     // a chart not laid out yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sites << " sites to " << c.columns << " " << c.peak);
    for (size_t n = 0; n < c.sites; n += std::max<size_t>(c.sites / 97, 1)) {
      // Small values of both signs around the peak.
      std::vector<double> values(c.sites);
      for (size_t m = 0; m < c.sites; ++m) values[m] = (m % 2 == 0 ? 1e-3 : -1e-3) * (m % 7);
      values[n] = c.peak;
      const ProfilePoints points = FarthestOfSiteBlocks(values, c.columns);
      ASSERT_EQ(points.sites.size(), c.kept);
      ASSERT_EQ(points.values.size(), c.kept);
      ASSERT_EQ(std::count(points.values.begin(), points.values.end(), c.peak), 1);
      const size_t at = static_cast<size_t>(
          std::find(points.values.begin(), points.values.end(), c.peak) - points.values.begin());
      // The point of the peak is within half a block of its site (from 1).
      const double half = static_cast<double>(c.sites) / static_cast<double>(c.kept) / 2;
      EXPECT_LE(std::abs(points.sites[at] - static_cast<double>(n + 1)), half);
      if (c.kept == c.sites) {
        EXPECT_EQ(points.values, values);
        EXPECT_EQ(points.sites[n], static_cast<double>(n + 1));
      }
      EXPECT_TRUE(std::is_sorted(points.sites.begin(), points.sites.end()));
    }
  }
  EXPECT_TRUE(FarthestOfSiteBlocks({}, 10).values.empty());
}

TEST(SeriesPoints, KeepTheSmallestAndLargestOfEachBlockInTheirOrderAndASeriesThatFits) {
  // 10 000 rows to 50 columns: each block's low and high, at their times.
  std::vector<double> t(10000), values(10000);
  for (size_t row = 0; row < t.size(); ++row) {
    t[row] = 0.5 * static_cast<double>(row);
    values[row] = std::sin(static_cast<double>(row) * 0.01);
  }
  values[4321] = 7;    // a spike of one row
  values[777] = -7;    // and one below
  values[9000] = NAN;  // a value that is no number is passed over
  const ProfilePoints points = EnvelopeOfBlocks(t, values, 50);
  ASSERT_LE(points.values.size(), 100u);
  ASSERT_EQ(points.sites.size(), points.values.size());
  EXPECT_TRUE(std::is_sorted(points.sites.begin(), points.sites.end()));
  for (const double kept : {7.0, -7.0}) {
    const auto at = std::find(points.values.begin(), points.values.end(), kept);
    ASSERT_NE(at, points.values.end()) << kept;
    EXPECT_EQ(points.sites[static_cast<size_t>(at - points.values.begin())],
              t[kept > 0 ? 4321 : 777]);
  }
  EXPECT_EQ(std::count_if(points.values.begin(), points.values.end(),
                          [](double v) { return std::isnan(v); }),
            0);
  // Every point is a row of the series, value and time.
  for (size_t i = 0; i < points.sites.size(); ++i) {
    const size_t row = static_cast<size_t>(points.sites[i] / 0.5);
    EXPECT_EQ(points.values[i], values[row]);
  }
  // A series of no more rows than two a column keeps them all; one of no
  // numbers at all keeps a point a block, which draws nothing.
  const std::vector<double> few(t.begin(), t.begin() + 100);
  EXPECT_EQ(EnvelopeOfBlocks(few, few, 50).values, few);
  const std::vector<double> none(1000, NAN);
  const ProfilePoints gaps = EnvelopeOfBlocks(t, none, 10);
  EXPECT_EQ(gaps.values.size(), 10u);
}

}  // namespace
