#include "viewer/replay_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "viewer/contained_record.h"

ReplayFile::ReplayFile(std::string path, const StopToken* stop)
    : path_(std::move(path)), stop_(stop != nullptr ? stop : &never_) {
  Reopen();
}

void ReplayFile::Reopen() {
  record_ = ReadRunRecordContained(
      path_,
      [&] {
        // A run that still writes the file extends its datasets one after
        // another at a flush: a reading caught between two is tried again. A
        // damaged file that crashes or hangs the reader is not.
        constexpr int Attempts = 10;
        for (int attempt = 1;; ++attempt) {
          try {
            return ReadRunRecord(path_);
          } catch (const DataFileError&) {
            if (attempt == Attempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }
      },
      *stop_);
}

ViewFrame ReplayFile::FrameAt(size_t row) const {
  const size_t sites = static_cast<size_t>(record_.ModelParams.N);
  const auto slice = [&](const std::vector<double>& values) {
    if (values.empty()) return std::vector<double>();
    const auto from = values.begin() + static_cast<std::ptrdiff_t>(row * sites);
    return std::vector<double>(from, from + static_cast<std::ptrdiff_t>(sites));
  };
  ViewFrame frame;
  frame.step = static_cast<int32_t>(row);
  frame.t = record_.t[row];
  frame.probability = slice(record_.probability);
  frame.displacement = slice(record_.displacement);
  frame.norm = 0;
  for (double p : frame.probability) frame.norm += p;
  for (int32_t i = 0; i < TimeSeriesCount; ++i) {
    // A file written before the diagnostics were kept shows no series.
    const std::vector<double>& values = record_.diagnostics[TimeSeriesField[i]];
    frame.series[i] = values.empty() ? NAN : values[row];
  }
  if (row + 1 == Rows() && !record_.finalState.empty()) frame.state = record_.finalState;
  return frame;
}

FrameHistory ReplayFile::History() const {
  FrameHistory history;
  for (size_t row = 0; row < Rows(); ++row) history.Append(FrameAt(row));
  return history;
}

size_t ReplayFile::RowAt(double t) const {
  const auto& times = record_.t;
  if (times.empty()) return 0;
  const auto after = std::lower_bound(times.begin(), times.end(), t);
  if (after == times.begin()) return 0;
  if (after == times.end()) return times.size() - 1;
  const auto before = after - 1;
  return static_cast<size_t>((std::abs(*after - t) < std::abs(t - *before) ? after : before) -
                             times.begin());
}
