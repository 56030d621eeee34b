#include "viewer/replay_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "store/contained_server.h"
#include "store/resume_point.h"
#include "store/site_row_reader.h"
#include "viewer/contained_record.h"

namespace {

/// The record and the history of the file's rows, each row's |b_n|² read a
/// block of rows at a time and folded into the map as it goes by.
ReplayStart ReadStart(const std::string& path) {
  ReplayStart start;
  RunRecord& record = start.record;
  record = ReadRunRecordTimesAnd(
      path, std::vector<int32_t>(TimeSeriesField.begin(), TimeSeriesField.end()));
  const size_t sites = static_cast<size_t>(record.ModelParams.N);
  std::array<double, TimeSeriesCount> series{};
  size_t row = 0;
  ForEachProbabilityRow(
      path,
      [&](const double* values) {
        for (int32_t i = 0; i < TimeSeriesCount; ++i) {
          // A file written before the diagnostics were kept shows no series.
          const std::vector<double>& kept = record.diagnostics[TimeSeriesField[i]];
          series[i] = kept.empty() ? NAN : kept[row];
        }
        start.history.Append(record.t[row], series, values, sites);
        ++row;
      },
      record.Rows());
  if (row != record.Rows()) {
    throw DataFileError("cannot read " + path + ": it has " + std::to_string(row) +
                        " rows of probabilities for " + std::to_string(record.Rows()) + " times");
  }
  // The window needs the times and the final state; the series are in the
  // history, and the rest would only be handed over and held.
  record.initialState = std::vector<double>();
  record.diagnostics.clear();
  return start;
}

/// The per-site values of one row at a time, as `rows` rows of `sites`
/// sites had them when the file was read up front. Each row is read when it
/// is shown, by a hyperslab of that row alone, in a contained reader that
/// stays for the file's rows: the reading up front went through every
/// chunk of the probabilities, but not through the displacements, and a
/// run may still be writing the file (without a writer's lock the library
/// may read a half-written index), so a row read in this process could
/// still crash it or hang it. A child that keeps the file open costs one
/// fork per opening and a copy of the row through a socket, a few
/// milliseconds for a million sites.
std::unique_ptr<ContainedServer> RowServer(const std::string& path, uint64_t rows, int32_t sites,
                                           const StopToken& stop) {
  std::shared_ptr<SiteRowReader> reader;
  return std::make_unique<ContainedServer>(
      [path, rows, sites, reader](const std::string& request) mutable {
        if (!reader) {
          auto opened = std::make_shared<SiteRowReader>(path);
          if (opened->Sites() != sites || opened->Rows() < rows) {
            throw DataFileError("cannot read " + path + ": it changed since it was opened");
          }
          reader = std::move(opened);
        }
        uint64_t row = 0;
        std::memcpy(&row, request.data(), std::min(request.size(), sizeof row));
        const std::vector<double> values = reader->Row(row);
        return std::string(reinterpret_cast<const char*>(values.data()),
                           values.size() * sizeof(double));
      },
      ReadSecondsFromEnvironment(DefaultReadSeconds), stop);
}

}  // namespace

ReplayFile::ReplayFile(std::string path, const StopToken* stop)
    : path_(std::move(path)), stop_(stop != nullptr ? stop : &never_) {
  Reopen();
}

ReplayFile::~ReplayFile() = default;

void ReplayFile::Reopen() {
  ReplayStart start = ReadReplayStartContained(
      path_,
      [&] {
        // A run that still writes the file extends its datasets one after
        // another at a flush: a reading caught between two is tried again. A
        // damaged file that crashes or hangs the reader is not.
        constexpr int Attempts = 10;
        for (int attempt = 1;; ++attempt) {
          try {
            return ReadStart(path_);
          } catch (const DataFileError&) {
            if (attempt == Attempts) throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }
      },
      *stop_);
  record_ = std::move(start.record);
  history_ = std::move(start.history);
  rows_ = RowServer(path_, record_.Rows(), record_.ModelParams.N, *stop_);
}

ViewFrame ReplayFile::FrameAt(size_t row) {
  const size_t sites = static_cast<size_t>(record_.ModelParams.N);
  const uint64_t asked = row;
  const ContainedRead read = rows_->Ask(std::string(reinterpret_cast<const char*>(&asked), 8));
  RefuseUnlessRead(read, path_);
  const size_t values = read.text.size() / sizeof(double);
  if (read.text.size() % sizeof(double) != 0 || (values != sites && values != 2 * sites)) {
    throw DataFileError("cannot read " + path_ + ": its reader handed over a cut row");
  }
  ViewFrame frame;
  frame.step = static_cast<int32_t>(row);
  frame.t = record_.t[row];
  frame.probability.resize(sites);
  std::memcpy(frame.probability.data(), read.text.data(), sites * sizeof(double));
  if (values == 2 * sites) {
    frame.displacement.resize(sites);
    std::memcpy(frame.displacement.data(), read.text.data() + sites * sizeof(double),
                sites * sizeof(double));
  }
  frame.norm = 0;
  for (double p : frame.probability) frame.norm += p;
  for (int32_t i = 0; i < TimeSeriesCount; ++i) {
    frame.series[i] = history_.Series(static_cast<TimeSeries>(i))[row];
  }
  if (row + 1 == Rows() && !record_.finalState.empty()) frame.state = record_.finalState;
  return frame;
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
