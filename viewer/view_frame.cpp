#include "viewer/view_frame.h"

void FrameHistory::Append(const ViewFrame& frame) {
  t_.push_back(frame.t);
  for (int32_t i = 0; i < TimeSeriesCount; ++i) series_[i].push_back(frame.series[i]);
  KeepMapRow(frame);
}

void FrameHistory::KeepMapRow(const ViewFrame& frame) {
  if (offered_++ % stride_ != 0) return;
  mapRows_.push_back(frame.probability);
  mapT_.push_back(frame.t);
  if (mapRows_.size() < MaxMapRows) return;
  size_t kept = 0;
  for (size_t row = 0; row < mapRows_.size(); row += 2, ++kept) {
    mapRows_[kept] = std::move(mapRows_[row]);
    mapT_[kept] = mapT_[row];
  }
  mapRows_.resize(kept);
  mapT_.resize(kept);
  stride_ *= 2;
  offered_ = 1;
}

void FrameHistory::Take(FrameHistory& other) {
  t_.insert(t_.end(), other.t_.begin(), other.t_.end());
  for (int32_t i = 0; i < TimeSeriesCount; ++i) {
    series_[i].insert(series_[i].end(), other.series_[i].begin(), other.series_[i].end());
  }
  for (size_t row = 0; row < other.mapRows_.size(); ++row) {
    ViewFrame frame;
    frame.t = other.mapT_[row];
    frame.probability = std::move(other.mapRows_[row]);
    KeepMapRow(frame);
  }
  other.Clear();
}
