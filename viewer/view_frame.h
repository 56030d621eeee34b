#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/// The time series the viewer draws beside the profiles, in this order.
enum class TimeSeries { P, PeakProbability, E_hop, E_site, E_coup, E_osc, E, Count };

inline constexpr int32_t TimeSeriesCount = static_cast<int32_t>(TimeSeries::Count);

/// The diagnostics field (core/diagnostics.h order) of each time series.
inline constexpr std::array<int32_t, TimeSeriesCount> TimeSeriesField = {1, 8, 2, 3, 4, 5, 6};

/// What the window shows of one refresh, whether a running chain or a row
/// of a data file gave it.
struct ViewFrame {
  int32_t step = -1;  // the index of the step of the refresh; -1 before the first
  double t = 0;
  double norm = 0;
  std::vector<double> probability;   // one per site
  std::vector<double> displacement;  // one per site; empty when a file keeps none
  std::vector<double> state;         // 4N values, row 4n + c; empty when a file keeps none
  std::array<double, TimeSeriesCount> series{};
};

/// The refreshes so far, as the space-time map and the time series draw
/// them. The map keeps at most MaxMapRows rows: when full, each two
/// neighbouring rows become one and from then on each row gathers twice as
/// many refreshes, so a long run still fits while its whole time span stays
/// on the map. A row that gathers refreshes holds, site by site, the largest
/// |b_n|² of them, so that a narrow polaron never disappears; its time is
/// that of its first refresh. A row keeps at most MaxMapSites columns, each
/// the largest |b_n|² of its block of sites, so that the map of a long chain
/// takes at most 64 MiB however many sites it has.
class FrameHistory {
 public:
  static constexpr size_t MaxMapRows = 4096;
  static constexpr size_t MaxMapSites = 2048;

  void Append(const ViewFrame& frame);
  /// The same for a refresh at t whose |b_n|² are the `sites` values at
  /// `probability`, so that a reader of rows appends them where it has them.
  void Append(double t, const std::array<double, TimeSeriesCount>& series,
              const double* probability, size_t sites);
  void Clear() { *this = FrameHistory(); }

  const std::vector<double>& Times() const { return t_; }
  const std::vector<double>& Series(TimeSeries which) const {
    return series_[static_cast<size_t>(which)];
  }
  /// The map's rows, each the probability of every site or of every block
  /// of MapSites() / MaxMapSites sites, and their times.
  const std::vector<std::vector<double>>& MapRows() const { return mapRows_; }
  /// The sites the map's rows cover.
  size_t MapSites() const { return mapSites_; }
  const std::vector<double>& MapTimes() const { return mapT_; }

  /// Hands each part of `history` to visit, always in one order, so that a
  /// history can be written out and read back whole (a replay's reader
  /// builds it in another process).
  template <typename History, typename Visit>
  static void EachPart(History& history, Visit&& visit) {
    visit(history.t_);
    for (auto& series : history.series_) visit(series);
    visit(history.mapRows_);
    visit(history.mapT_);
    visit(history.mapSites_);
    visit(history.stride_);
    visit(history.lastBlock_);
  }

 private:
  void KeepMapRow(double t, const double* probability, size_t sites);

  std::vector<double> t_;
  std::array<std::vector<double>, TimeSeriesCount> series_;
  std::vector<std::vector<double>> mapRows_;
  std::vector<double> mapT_;
  size_t mapSites_ = 0;
  size_t stride_ = 1;     // the refreshes a row of the map gathers
  size_t lastBlock_ = 0;  // the refreshes the last row holds so far
};
