#include "viewer/view_frame.h"

#include <algorithm>
#include <utility>

#include "viewer/map_blocks.h"

namespace {

/// Folds `row` into `into`, site by site, keeping the larger |b_n|².
void KeepLarger(std::vector<double>& into, const std::vector<double>& row) {
  if (into.size() < row.size()) into.resize(row.size());
  for (size_t n = 0; n < row.size(); ++n) into[n] = std::max(into[n], row[n]);
}

}  // namespace

void FrameHistory::Append(const ViewFrame& frame) {
  Append(frame.t, frame.series, frame.probability.data(), frame.probability.size());
}

void FrameHistory::Append(double t, const std::array<double, TimeSeriesCount>& series,
                          const double* probability, size_t sites) {
  t_.push_back(t);
  for (int32_t i = 0; i < TimeSeriesCount; ++i) series_[i].push_back(series[i]);
  KeepMapRow(t, probability, sites);
}

void FrameHistory::KeepMapRow(double t, const double* row, size_t sites) {
  mapSites_ = std::max(mapSites_, sites);
  std::vector<double> probability = LargestOfSiteBlocks(row, sites, MaxMapSites);
  // The last row stays open until it holds stride_ refreshes, so that the
  // newest refresh is on the map at once.
  if (!mapRows_.empty() && lastBlock_ < stride_) {
    KeepLarger(mapRows_.back(), probability);
    ++lastBlock_;
    return;
  }
  mapRows_.push_back(std::move(probability));
  mapT_.push_back(t);
  lastBlock_ = 1;
  if (mapRows_.size() < MaxMapRows) return;
  // Full: each two neighbouring rows become one, the larger |b_n|² of the
  // two, so that a polaron seen in a single refresh stays on the map.
  size_t kept = 0;
  for (size_t row = 0; row < mapRows_.size(); row += 2, ++kept) {
    if (row != kept) {
      mapRows_[kept] = std::move(mapRows_[row]);
      mapT_[kept] = mapT_[row];
    }
    if (row + 1 < mapRows_.size()) KeepLarger(mapRows_[kept], mapRows_[row + 1]);
  }
  // Every row but the last held a whole block; the last pair is the last row.
  if (mapRows_.size() % 2 == 0) lastBlock_ += stride_;
  mapRows_.resize(kept);
  mapT_.resize(kept);
  stride_ *= 2;
}
