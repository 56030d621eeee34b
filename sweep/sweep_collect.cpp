#include "sweep/sweep_collect.h"

#include <H5Cpp.h>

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
#include "core/site_energies.h"
#include "core/spreading.h"
#include "profiles/initial_text.h"
#include "profiles/parameter_table.h"
#include "profiles/program_profile.h"
#include "profiles/run_settings.h"
#include "profiles/shortest_text.h"
#include "store/contained_read.h"
#include "store/data_columns.h"
#include "store/data_file_checks.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"
#include "store/resume_point.h"
#include "store/spread_origin.h"
#include "store/whole_file.h"
#include "sweep/point_file.h"
#include "sweep/sweep_run.h"

namespace fs = std::filesystem;

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

/// The group of summary.h5 that holds an ensemble's standard errors.
constexpr const char* StandardErrorGroup = "standard_error";

/// The chain of the point's parameters, for the diagnostics of its states.
Chain ChainOfFile(const H5::H5File& file, const DataFileLayout& layout) {
  ModelParamsRecord params;
  size_t i = 0;
  for (const ParameterSpec& parameter : ModelParameters()) {
    const std::optional<double> value = layout.parameters.at(i++);
    if (value) parameter.Assign(params, *value);
  }
  Chain chain(params);
  // The energies the run used, where the file keeps them.
  const bool kept = file.nameExists(SiteEnergiesDataset) &&
                    file.openDataSet(SiteEnergiesDataset).getSpace().getSimpleExtentNpoints() ==
                        static_cast<hssize_t>(params.N);
  if (kept) {
    std::vector<double> energies(static_cast<size_t>(params.N));
    file.openDataSet(SiteEnergiesDataset).read(energies.data(), H5::PredType::NATIVE_DOUBLE);
    GiveSiteEnergies(chain, energies);
  }
  Snapshot started = chain.Save();
  if (file.attrExists(InitialAttribute)) {
    try {
      const std::optional<InitialCondition> initial =
          ParseInitialText(ReadText(file, InitialAttribute));
      if (initial && initial->kind == InitialCondition::Kind::Site)
        started.startSite = initial->site;
    } catch (const UsageError&) {
      // A state file's name: no start site.
    }
  }
  // The final state's spreading is measured as its rows measured it.
  ReadSpreadOrigin(file, params.ends == PeriodicEnds, static_cast<int64_t>(layout.rows) - 1,
                   started);
  chain.Restore(started);
  return chain;
}

/// A point file small enough is read whole into memory at its opening:
/// one read of the file rather than one for each of its many small objects.
/// Larger ones are read as they are used, so that a file of any size costs
/// no more memory than the checks allow.
H5::FileAccPropList PointFileAccess(uint64_t size) {
  constexpr uint64_t WholeBytes = 1 << 20;
  H5::FileAccPropList access;
  if (size <= WholeBytes) H5Pset_fapl_core(access.getId(), WholeBytes, false);
  return access;
}

std::vector<double> ReadVector(const H5::DataSet& set) {
  std::vector<double> values(set.getSpace().getSimpleExtentNpoints());
  if (!values.empty()) set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
  return values;
}

std::vector<double> ReadVector(const H5::H5File& file, const char* name) {
  return ReadVector(file.openDataSet(name));
}

/// A row dataset the layout checks have not seen, checked and read through
/// one opening.
std::vector<double> ReadCheckedRows(const H5::H5File& file, const char* name,
                                    const DataFileLayout& layout, uint64_t fileSize) {
  const H5::DataSet set = file.openDataSet(name);
  CheckOpenLayoutDataset(set.getId(), name, layout.N, layout.rows, fileSize);
  return ReadVector(set);
}

/// The statistics over the run's kept refreshes, from its rows.
void SummariseRows(const H5::H5File& file, const DataFileLayout& layout, uint64_t fileSize,
                   PointSummary& summary) {
  const std::vector<double> t = ReadVector(file, TimeColumn);
  const std::vector<double> P = ReadCheckedRows(file, ParticipationColumn, layout, fileSize);
  const std::vector<double> peak =
      file.nameExists(PeakProbabilityColumn)
          ? ReadCheckedRows(file, PeakProbabilityColumn, layout, fileSize)
          : std::vector<double>();
  const std::vector<double> msd = file.nameExists(MsdColumn)
                                      ? ReadCheckedRows(file, MsdColumn, layout, fileSize)
                                      : std::vector<double>();
  const auto statistics = [&](const std::vector<double>& values, double& mean, double& least,
                              double& largest) {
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
  double msdLeast = Gap, msdLargest = Gap;
  statistics(msd, summary.msd_mean, msdLeast, msdLargest);
  summary.diffusion = DiffusionCoefficient(t, msd);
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

void ReadPoint(const H5::H5File& file, const DataFileLayout& layout, uint64_t fileSize,
               PointSummary& summary) {
  int64_t steps = 0;
  file.openAttribute(StepsAttribute).read(H5::PredType::NATIVE_INT64, &steps);
  summary.steps = static_cast<double>(steps);
  // Every number of the row is of one instant: the final state, at its t.
  summary.t = layout.finalTime;
  const std::vector<double> state = ReadVector(file, FinalStateDataset);
  const Chain chain = ChainOfFile(file, layout);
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
  summary.maxProbability = 0;
  for (double p : probability) summary.maxProbability = std::max(summary.maxProbability, p);
  summary.polarons = CountPolarons(probability);
  summary.peakSite = d.peak_site;
  summary.width = d.width;
  summary.startProbability = d.start_probability;
  // Without the run's start there is nothing to measure a displacement from.
  summary.msd = layout.initialState ? d.msd : Gap;
  SummariseRows(file, layout, fileSize, summary);
}

/// A point's summary as the contained reader hands it back: its end, then
/// each summary column's value in hexadecimal, which reads back exactly.
std::string Serialise(const PointSummary& summary) {
  std::string text = summary.end;
  char number[40];
  for (const SummaryColumn& column : SummaryColumns) {
    std::snprintf(number, sizeof number, "\n%a", summary.*column.field);
    text += number;
  }
  return text;
}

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
  const auto read = [&](int64_t item) {
    H5::Exception::dontPrint();
    const int64_t point = finished[item];
    try {
      return Serialise(SummarisePointFile(FinishedPointFile(folder, point), plan, point));
    } catch (const H5::Exception& error) {
      throw DataFileError(Hdf5Reason(error));
    }
  };
  const auto done = [&](int64_t item, const ContainedRead& read) {
    const int64_t point = finished[item];
    PointSummary& row = rows[point];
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

/// Whether the summary column holds whole numbers (stored as integers in
/// the grid, with -1 for a gap).
bool IntegerColumn(const SummaryColumn& column) {
  return column.field == &PointSummary::steps || column.field == &PointSummary::polarons ||
         column.field == &PointSummary::peakSite;
}

/// The summary shaped as the grid, for indexing by parameter: grid/NAME with
/// one axis per varied parameter in plan order (the last varying fastest, as
/// the points are numbered), axes/NAME with each axis's values, and the
/// fixed settings as attributes of grid.
void WriteGrid(H5::H5File& file, const SweepSummary& summary) {
  std::vector<hsize_t> shape;
  for (const std::vector<double>& values : summary.axes) shape.push_back(values.size());
  if (shape.empty()) return;
  H5::Group grid = file.createGroup("grid");
  H5::Group axes = file.createGroup("axes");
  for (size_t i = 0; i < summary.names.size(); ++i) {
    const ParameterSpec* parameter = FindParameter(summary.names[i]);
    const hsize_t count = summary.axes[i].size();
    const H5::DataSpace line(1, &count);
    if (parameter != nullptr && parameter->IsInteger()) {
      std::vector<int64_t> values;
      for (double value : summary.axes[i]) values.push_back(static_cast<int64_t>(value));
      axes.createDataSet(summary.names[i], H5::PredType::NATIVE_INT64, line)
          .write(values.data(), H5::PredType::NATIVE_INT64);
    } else {
      axes.createDataSet(summary.names[i], H5::PredType::NATIVE_DOUBLE, line)
          .write(summary.axes[i].data(), H5::PredType::NATIVE_DOUBLE);
    }
    H5::DataSet axis = axes.openDataSet(summary.names[i]);
    const bool log = i < summary.logAxes.size() && summary.logAxes[i] != 0;
    SetText(axis, "scale", log ? "log" : "linear");
  }
  const H5::DataSpace space(static_cast<int>(shape.size()), shape.data());
  for (const SummaryColumn& column : SummaryColumns) {
    if (IntegerColumn(column)) {
      std::vector<int64_t> values;
      for (const PointSummary& row : summary.points) {
        const double value = row.*column.field;
        values.push_back(std::isnan(value) ? -1 : static_cast<int64_t>(value));
      }
      H5::DataSet set = grid.createDataSet(column.name, H5::PredType::NATIVE_INT64, space);
      set.write(values.data(), H5::PredType::NATIVE_INT64);
      const int64_t gap = -1;
      set.createAttribute("gap", H5::PredType::NATIVE_INT64, H5::DataSpace())
          .write(H5::PredType::NATIVE_INT64, &gap);
    } else {
      std::vector<double> values;
      for (const PointSummary& row : summary.points) values.push_back(row.*column.field);
      grid.createDataSet(column.name, H5::PredType::NATIVE_DOUBLE, space)
          .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
  }
  // Every parameter the points share: the profile's with the fixed settings.
  SetText(grid, "profile", summary.profile);
  SetText(grid, "precision", summary.precision);
  if (!summary.initial.empty()) SetText(grid, "initial", summary.initial);
  if (!summary.averagedOver.empty()) SetText(grid, "averaged_over", summary.averagedOver);
  const ProgramProfile* found = FindProfile(summary.profile);
  if (found == nullptr) return;
  ProgramProfile profile = *found;
  for (const std::string& setting : summary.fixed) ApplySetting(profile, setting);
  const ModelParamsRecord params = ModelParamsOf(profile);
  // The parameter averaged over took many values: none of them is shared.
  const auto varied = [&](const char* name) {
    return std::find(summary.names.begin(), summary.names.end(), name) != summary.names.end() ||
           summary.averagedOver == name;
  };
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (varied(parameter.name) || parameter.role == ParameterRole::Derived) continue;
    if (parameter.IsInteger()) {
      const int64_t whole = params.*parameter.integer;
      grid.createAttribute(parameter.name, H5::PredType::NATIVE_INT64, H5::DataSpace())
          .write(H5::PredType::NATIVE_INT64, &whole);
    } else {
      SetReal(grid, parameter.name, params.*parameter.real);
    }
  }
  if (!varied(InitialSchemeParameter)) {
    SetText(grid, InitialSchemeParameter, SchemeName(profile.initialScheme));
  }
}

/// What the pictures tell of the grid beyond its points: each axis's values
/// and scale, and the parameters every point shares. A summary written
/// before the grid was kept has none of it.
void ReadGridDescription(const H5::H5File& file, SweepSummary& summary) {
  if (!file.nameExists("grid") || !file.nameExists("axes")) return;
  const H5::Group axes = file.openGroup("axes");
  for (const std::string& name : summary.names) {
    const H5::DataSet axis = axes.openDataSet(name);
    std::vector<double> values(axis.getSpace().getSimpleExtentNpoints());
    if (!values.empty()) axis.read(values.data(), H5::PredType::NATIVE_DOUBLE);
    summary.axes.push_back(std::move(values));
    summary.logAxes.push_back(axis.attrExists("scale") && ReadText(axis, "scale") == "log");
  }
  const H5::Group grid = file.openGroup("grid");
  if (grid.attrExists("profile")) summary.profile = ReadText(grid, "profile");
  if (grid.attrExists("precision")) summary.precision = ReadText(grid, "precision");
  if (grid.attrExists("initial")) summary.initial = ReadText(grid, "initial");
  if (grid.attrExists("averaged_over")) summary.averagedOver = ReadText(grid, "averaged_over");
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.role == ParameterRole::Derived || !grid.attrExists(parameter.name)) continue;
    double number = 0;
    grid.openAttribute(parameter.name).read(H5::PredType::NATIVE_DOUBLE, &number);
    summary.shared.push_back(std::string(parameter.name) + " = " + ShortestText(number));
  }
  if (summary.initial.empty() && grid.attrExists(InitialSchemeParameter)) {
    summary.initial = ReadText(grid, InitialSchemeParameter);
  }
}

}  // namespace

void WriteSummaryFile(const std::string& path, const std::string& bytes) {
  if (const int error = WriteFileWhole(path, bytes); error != 0) {
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
  }
}

PointSummary SummarisePointFile(const std::string& path, const SweepPlan& plan, int64_t point) {
  const RegularFile opened(path);
  if (!opened.IsHdf5()) throw DataFileError("not a data file of chainsim run --output");
  const H5::H5File file(opened.SameFile(), H5F_ACC_RDONLY, H5::FileCreatPropList::DEFAULT,
                        PointFileAccess(opened.Size()));
  const DataFileLayout layout = CheckDataFileLayout(file.getId(), opened.Size());
  CheckPointFileAgainstPlan(file, layout.parameters, plan, point);
  if (!layout.finalState) {
    throw DataFileError(std::string("dataset ") + FinalStateDataset + " is missing");
  }
  const std::string end = ReadText(file, EndAttribute);
  if (end != "completed" && end != "cut-off") {
    throw DataFileError(std::string("attribute ") + EndAttribute + " = '" + end +
                        "': the run did not end");
  }
  CheckIntegerAttribute(file.getId(), StepsAttribute);
  PointSummary summary;
  for (const SummaryColumn& column : SummaryColumns) summary.*column.field = Gap;
  summary.end = end;
  ReadPoint(file, layout, opened.Size(), summary);
  return summary;
}

SweepSummary CollectSweep(const std::string& folder, const StopToken& stop) {
  H5::Exception::dontPrint();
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
  for (int64_t point = 0; point < plan.PointCount(); ++point) {
    PointSummary row;
    row.point = point;
    row.end = "missing";
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = Gap;
    row.values = plan.VariedNumbersOf(point);
    const std::string file = FinishedPointFile(folder, point);
    std::error_code ignored;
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
    std::string reason = row.reason;
    std::replace_if(
        reason.begin(), reason.end(), [](char c) { return c == ',' || c == '\n'; }, ';');
    csv << "," << row.end << "," << reason;
    for (const SummaryColumn& column : SummaryColumns) {
      const double value = row.*column.field;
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
  std::string image;
  try {
    // Formed in memory and written by WriteSummaryFile: a disk that fills fails
    // our own write, which leaves no damaged file, and never one inside
    // HDF5, whose clean-up at exit would then crash on the file.
    H5::FileAccPropList inMemory;
    H5Pset_fapl_core(inMemory.getId(), 64 << 10, false);
    H5::H5File file(h5Path, H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT, inMemory);
    const hsize_t rows = summary.points.size();
    const H5::DataSpace space(1, &rows);
    auto write = [&](const std::string& name, const std::vector<double>& values) {
      file.createDataSet(name, H5::PredType::NATIVE_DOUBLE, space)
          .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    };
    std::vector<double> values(rows);
    file.createGroup("varied");
    for (size_t i = 0; i < summary.names.size(); ++i) {
      for (size_t row = 0; row < rows; ++row) values[row] = summary.points[row].values[i];
      write("varied/" + summary.names[i], values);
    }
    for (const SummaryColumn& column : SummaryColumns) {
      for (size_t row = 0; row < rows; ++row) values[row] = summary.points[row].*column.field;
      write(column.name, values);
    }
    if (!summary.standardErrors.empty()) {
      file.createGroup(StandardErrorGroup);
      for (const SummaryColumn& column : SummaryColumns) {
        for (size_t row = 0; row < rows; ++row) {
          values[row] = summary.standardErrors[row].*column.field;
        }
        write(std::string(StandardErrorGroup) + "/" + column.name, values);
      }
    }
    std::vector<const char*> ends;
    for (const PointSummary& row : summary.points) ends.push_back(row.end.c_str());
    const H5::StrType text(H5::PredType::C_S1, H5T_VARIABLE);
    file.createDataSet("end", text, space).write(ends.data(), text);
    std::vector<const char*> reasons;
    for (const PointSummary& row : summary.points) reasons.push_back(row.reason.c_str());
    file.createDataSet("reason", text, space).write(reasons.data(), text);
    WriteGrid(file, summary);
    H5::Group root = file.openGroup("/");
    SetText(root, VersionAttribute, CHAINSIM_VERSION);
    SetText(root, "varied", [&] {
      std::string joined;
      for (const std::string& name : summary.names) joined += (joined.empty() ? "" : ",") + name;
      return joined;
    }());
    root.close();
    file.flush(H5F_SCOPE_GLOBAL);
    const ssize_t size = H5Fget_file_image(file.getId(), nullptr, 0);
    if (size < 0) throw std::runtime_error("cannot write " + h5Path + ": no file image");
    image.resize(static_cast<size_t>(size));
    H5Fget_file_image(file.getId(), image.data(), image.size());
  } catch (const H5::Exception& error) {
    throw std::runtime_error("cannot write " + h5Path + ": " + Hdf5Reason(error));
  }
  WriteSummaryFile(h5Path, image);
}

SweepSummary ReadSweepSummary(const std::string& path) {
  H5::Exception::dontPrint();
  SweepSummary summary;
  try {
    H5::H5File file(path, H5F_ACC_RDONLY);
    // Summaries collected before it was written lack it.
    if (file.attrExists(VersionAttribute)) summary.version = ReadText(file, VersionAttribute);
    const std::string varied = ReadText(file, "varied");
    for (size_t start = 0; start <= varied.size();) {
      const size_t comma = std::min(varied.find(',', start), varied.size());
      summary.names.push_back(varied.substr(start, comma - start));
      start = comma + 1;
    }
    // Every column holds one value a point, as many as the first: a file
    // from elsewhere that says otherwise is refused before a value of it
    // is placed.
    const char* first = SummaryColumns[0].name;
    size_t points = 0;
    auto checked = [&](const std::string& name) {
      H5::DataSet set = file.openDataSet(name);
      const size_t count = static_cast<size_t>(set.getSpace().getSimpleExtentNpoints());
      if (name != first && count != points) {
        throw std::runtime_error("cannot read " + path + ": dataset " + name + " has " +
                                 std::to_string(count) + " values, not one for each of the " +
                                 std::to_string(points) + " points of dataset " + first);
      }
      return set;
    };
    auto read = [&](const std::string& name) {
      H5::DataSet set = checked(name);
      std::vector<double> values(set.getSpace().getSimpleExtentNpoints());
      if (!values.empty()) set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
      return values;
    };
    points = read(first).size();
    summary.points.resize(points);
    for (size_t row = 0; row < points; ++row) summary.points[row].point = row;
    for (const SummaryColumn& column : SummaryColumns) {
      const std::vector<double> values = read(column.name);
      for (size_t row = 0; row < points; ++row) summary.points[row].*column.field = values[row];
    }
    if (file.nameExists(StandardErrorGroup)) {
      summary.standardErrors = summary.points;
      for (const SummaryColumn& column : SummaryColumns) {
        const std::vector<double> values =
            read(std::string(StandardErrorGroup) + "/" + column.name);
        for (size_t row = 0; row < points; ++row) {
          summary.standardErrors[row].*column.field = values[row];
        }
      }
    }
    for (const std::string& name : summary.names) {
      const std::vector<double> values = read("varied/" + name);
      for (size_t row = 0; row < points; ++row) summary.points[row].values.push_back(values[row]);
    }
    H5::DataSet ends = checked("end");
    std::vector<char*> texts(points);
    const H5::StrType text(H5::PredType::C_S1, H5T_VARIABLE);
    if (points > 0) ends.read(texts.data(), text);
    for (size_t row = 0; row < points; ++row) {
      summary.points[row].end = texts[row] ? texts[row] : "";
      std::free(texts[row]);
    }
    ReadGridDescription(file, summary);
  } catch (const H5::Exception& error) {
    throw std::runtime_error("cannot read " + path + ": " + Hdf5Reason(error));
  }
  return summary;
}
