/*
 * Builds a sweep's summary from its point files and writes it as CSV and HDF5. CollectSweep reads
 * the plan and gives each planned point a row marked missing, failed or finished by the files
 * present. CollectPoints then reads the finished files in parallel contained readers. Each reader
 * runs SummarisePointFile, which checks the file against the plan, fills a row through ReadPoint
 * and SummariseRows, and passes it back as text through Serialise for Deserialise to rebuild. A
 * read that is refused or crashes turns its point into a "damaged" gap, and WriteSweepSummary
 * writes both files whole.
 */
#include "sweep/sweep_collect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/diagnostics.h"
#include "core/observables.h"
#include "core/spreading.h"
#include "store/contained_read.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"
#include "store/resume_point.h"
#include "store/summary_file.h"
#include "store/whole_file.h"
#include "sweep/point_file.h"
#include "sweep/sweep_run.h"

namespace fs = std::filesystem;

namespace {

// NaN marks a value that was not measured; the CSV leaves such a cell empty.
constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

/// The statistics over the run's kept refreshes, from its rows.
void SummariseRows(const CheckedDataFile& file, PointSummary& summary) {
  const std::vector<double> t = file.RowColumn(TimeColumn);
  const std::vector<double> P = file.RowColumn(ParticipationColumn);
  // Peak probability and msd are optional datasets: an absent one gives an empty vector, which the
  // statistics below then skip.
  const auto ifKept = [&](const char* name) {
    return file.HasDataset(name) ? file.RowColumn(name) : std::vector<double>();
  };
  const std::vector<double> peak = ifKept(PeakProbabilityColumn);
  const std::vector<double> msd = ifKept(MsdColumn);
  const auto statistics = [&](const std::vector<double>& values, double& mean, double& least,
                              double& largest) {
    // A column of another length than t, or an empty one, leaves the three fields as they were
    // (NaN, as SummarisePointFile set them). For example, t = 0,1,2,3,4 gives half = 2, and rows
    // 2, 3 and 4 are averaged. The last row counts whenever its t is not negative.
    if (values.size() != t.size() || values.empty()) return;
    const double half = t.back() / 2;
    double sum = 0;
    int64_t count = 0;
    least = largest = values[0];
    for (size_t row = 0; row < values.size(); ++row) {
      least = std::min(least, values[row]);
      largest = std::max(largest, values[row]);
      if (t[row] >= half) {
        sum += values[row];
        ++count;
      }
    }
    mean = sum / static_cast<double>(count);
  };
  statistics(P, summary.P_mean, summary.P_min, summary.P_max);
  statistics(peak, summary.peak_mean, summary.peak_min, summary.peak_max);
  // The least and largest msd are not summary columns: they land in locals and are dropped.
  double msdLeast = Gap, msdLargest = Gap;
  statistics(msd, summary.msd_mean, msdLeast, msdLargest);
  summary.diffusion = DiffusionCoefficient(t, msd);
  // This runs only when peak lines up with t; otherwise trapping_time stays NaN. The search starts
  // at row 1 because each step compares a row with the one before it.
  if (peak.size() == t.size()) {
    // The first rise to the threshold: a run that starts above it (a site:K
    // start) counts only once it has spread below it and come back.
    for (size_t row = 1; row < peak.size(); ++row) {
      if (peak[row - 1] < TrappingThreshold && peak[row] >= TrappingThreshold) {
        summary.trapping_time = t[row];
        break;
      }
    }
  }
}

void ReadPoint(const CheckedDataFile& file, PointSummary& summary) {
  // steps is held as a double like every summary column, so a gap can carry NaN in it.
  summary.steps = static_cast<double>(file.Integer(StepsAttribute));
  // Every number of the row is of one instant: the final state, at its t.
  summary.t = file.Layout().finalTime;
  const std::vector<double> state = file.FinalState();
  const Chain chain = file.ChainOfRun();
  // A state of another length than the chain's equations is refused before the diagnostics index
  // into it.
  if (state.size() != static_cast<size_t>(chain.Equations())) {
    throw std::runtime_error(std::string("dataset ") + FinalStateDataset + " has " +
                             std::to_string(state.size()) + " values, not 4N");
  }
  const Diagnostics d = ComputeDiagnostics(chain, state);
  summary.norm = NormOf(state);
  summary.X = d.X;
  summary.P = d.P;
  summary.E = d.E;
  const std::vector<double> probability = ProbabilitiesOf(state);
  // Starts at 0, not NaN, so std::max keeps the largest probability; an empty state leaves 0.
  summary.maxProbability = 0;
  for (double p : probability) summary.maxProbability = std::max(summary.maxProbability, p);
  summary.polarons = CountPolarons(probability);
  summary.peakSite = d.peak_site;
  summary.width = d.width;
  summary.startProbability = d.start_probability;
  // Without the run's start there is nothing to measure a displacement from.
  summary.msd = file.Layout().initialState ? d.msd : Gap;
  SummariseRows(file, summary);
}

/// A point's summary as the contained reader hands it back: its end, then
/// each summary column's value in hexadecimal, which reads back exactly.
std::string Serialise(const PointSummary& summary) {
  std::string text = summary.end;
  char number[40];
  for (const SummaryColumn& column : SummaryColumns) {
    // %a writes the exact binary value, and strtod reads it back unchanged; NaN travels as "nan".
    std::snprintf(number, sizeof number, "\n%a", summary.*column.field);
    text += number;
  }
  return text;
}

// Reads the lines in the order Serialise wrote them, since both loop over SummaryColumns. Only end
// and the columns are carried, so point, values and reason keep what CollectSweep set.
void Deserialise(const std::string& text, PointSummary& summary) {
  std::istringstream lines(text);
  std::getline(lines, summary.end);
  std::string line;
  for (const SummaryColumn& column : SummaryColumns) {
    std::getline(lines, line);
    summary.*column.field = std::strtod(line.c_str(), nullptr);
  }
}

/// Reads the finished points in contained readers; a point whose file is
/// refused or makes its reader crash or hang is a gap, with the reason.
void CollectPoints(const std::string& folder, const SweepPlan& plan,
                   const std::vector<int64_t>& finished, std::vector<PointSummary>& rows,
                   const StopToken& stop) {
  // read runs inside a contained reader, and done runs back in this process for each item. An item
  // indexes finished, whose entries are point indexes into rows.
  const auto read = [&](int64_t item) {
    const int64_t point = finished[item];
    return Serialise(SummarisePointFile(FinishedPointFile(folder, point), plan, point));
  };
  const auto done = [&](int64_t item, const ContainedRead& read) {
    const int64_t point = finished[item];
    PointSummary& row = rows[point];
    // A stop aborts the whole collect. Refused and Crashed fall through to make the point a gap,
    // with the reader's text as its reason.
    switch (read.end) {
      case ContainedRead::End::Read:
        Deserialise(read.text, row);
        return;
      case ContainedRead::End::Stopped:
        throw std::runtime_error("stopped while reading " + FinishedPointFile(folder, point));
      case ContainedRead::End::Refused:
      case ContainedRead::End::Crashed:
        break;
    }
    row.end = "damaged";
    row.reason = "cannot read " + FinishedPointFile(folder, point) + ": " + read.text;
    std::fprintf(stderr, "chainsim: warning: point %lld is a gap: %s\n",
                 static_cast<long long>(point), row.reason.c_str());
  };
  // One reader a processor: reading the files is nearly all of collect.
  const int readers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ReadEachContained(static_cast<int64_t>(finished.size()), read,
                    ReadSecondsFromEnvironment(DefaultReadSeconds), done, readers, stop);
}

}  // namespace

void WriteSummaryFile(const std::string& path, const std::string& bytes) {
  if (const int error = WriteFileWhole(path, bytes); error != 0) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
}

PointSummary SummarisePointFile(const std::string& path, const SweepPlan& plan, int64_t point) {
  const CheckedDataFile file(path);
  CheckPointFileAgainstPlan(file, plan, point);
  if (!file.Layout().finalState) {
    throw DataFileError(std::string("dataset ") + FinalStateDataset + " is missing");
  }
  const std::string end = file.Text(EndAttribute);
  // Only "completed" and "cut-off" count as runs that ended; any other end attribute refuses the
  // file.
  if (end != "completed" && end != "cut-off") {
    throw DataFileError(std::string("attribute ") + EndAttribute + " = '" + end +
                        "': the run did not end");
  }
  PointSummary summary;
  // Every column starts as NaN, so whatever ReadPoint does not set stays a gap.
  for (const SummaryColumn& column : SummaryColumns) summary.*column.field = Gap;
  summary.end = end;
  ReadPoint(file, summary);
  return summary;
}

SweepSummary CollectSweep(const std::string& folder, const StopToken& stop) {
  const SweepPlan plan = ReadPlan(folder, stop);
  SweepSummary summary;
  for (size_t i = 0; i < plan.varied.size(); ++i) {
    summary.names.push_back(plan.varied[i].name);
    summary.axes.push_back(plan.AxisNumbers(i));
    summary.logAxes.push_back(plan.varied[i].log ? 1 : 0);
  }
  summary.precision = plan.precision;
  summary.initial = plan.initial;
  summary.fixed = plan.fixed;
  summary.profile = plan.profile;
  std::vector<int64_t> finished;
  // Each planned point gets a row at index point, which lets CollectPoints address rows[point]
  // directly.
  for (int64_t point = 0; point < plan.PointCount(); ++point) {
    PointSummary row;
    row.point = point;
    row.end = "missing";
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = Gap;
    row.values = plan.VariedNumbersOf(point);
    const std::string file = FinishedPointFile(folder, point);
    std::error_code ignored;
    // A symbolic link counts too, even a dangling one that exists() reports as absent. The checked
    // reader then rules on it instead of the point passing as missing.
    if (fs::exists(file, ignored) || fs::is_symlink(file, ignored)) {
      finished.push_back(point);
    } else if (fs::exists(FailedPointFile(folder, point))) {
      row.end = "failed";
    }
    summary.points.push_back(std::move(row));
  }
  CollectPoints(folder, plan, finished, summary.points, stop);
  return summary;
}

void WriteSweepSummary(const std::string& folder, const SweepSummary& summary) {
  const std::string csvPath = (fs::path(folder) / "summary.csv").string();
  std::ostringstream csv;
  csv << "point";
  for (const std::string& name : summary.names) csv << "," << name;
  csv << ",end,reason";
  for (const SummaryColumn& column : SummaryColumns) csv << "," << column.name;
  csv << "\n";
  char number[40];
  for (const PointSummary& row : summary.points) {
    csv << row.point;
    for (double value : row.values) {
      std::snprintf(number, sizeof number, ",%.17g", value);
      csv << number;
    }
    // Commas and newlines in the reason become ';', so "bad, file" is written as "bad; file" and
    // stays in one cell of one row.
    std::string reason = row.reason;
    std::replace_if(
        reason.begin(), reason.end(), [](char c) { return c == ',' || c == '\n'; }, ';');
    csv << "," << row.end << "," << reason;
    for (const SummaryColumn& column : SummaryColumns) {
      const double value = row.*column.field;
      // A NaN column is written as an empty cell.
      if (std::isnan(value)) {
        csv << ",";
      } else {
        std::snprintf(number, sizeof number, ",%.17g", value);
        csv << number;
      }
    }
    csv << "\n";
  }
  WriteSummaryFile(csvPath, csv.str());

  const std::string h5Path = (fs::path(folder) / "summary.h5").string();
  // The CSV is written before the HDF5 image; if this second write throws, the new CSV stays.
  WriteSummaryFile(h5Path, SummaryFileImage(h5Path, summary));
}
