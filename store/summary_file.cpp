/*
 * Builds and reads summary.h5 files. SummaryFileImage writes a sweep summary into an in-memory
 * HDF5 file and returns that file's bytes. Its contents are the per-point columns, the optional
 * standard errors, the varied values, the end and reason texts, the grid from WriteGrid and the
 * root attributes. ReadSweepSummary opens the file through RegularFile, splits the varied names,
 * and holds every per-point dataset to the first column's count before reading it. The grid
 * description is read last. HDF5 exceptions and DataFileErrors from either side are turned into
 * std::runtime_error naming the path.
 */
#include "store/summary_file.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "profiles/parameter_table.h"
#include "profiles/program_profile.h"
#include "profiles/run_settings.h"
#include "profiles/shortest_text.h"
#include "store/data_file_checks.h"
#include "store/data_file_reader.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"
#include "store/summary_layout.h"

namespace {

// Joins a group and a name with a slash: In("g", "x") gives "g/x".
std::string In(const char* group, const std::string& name) { return group + ("/" + name); }

// A new type each time: one kept for the process's life would be closed
// after the library's own end.
H5::StrType TextType() { return H5::StrType(H5::PredType::C_S1, H5T_VARIABLE); }

/// The summary shaped as the grid, for indexing by parameter: grid/NAME with
/// one axis per varied parameter in plan order (the last varying fastest, as
/// the points are numbered), axes/NAME with each axis's values, and the
/// fixed settings as attributes of grid.
void WriteGrid(H5::H5File& file, const SweepSummary& summary) {
  // One dimension per varied parameter, sized by its axis. With no varied parameter, neither the
  // grid group nor the axes group is created.
  std::vector<hsize_t> shape;
  for (const std::vector<double>& values : summary.axes) shape.push_back(values.size());
  if (shape.empty()) return;
  H5::Group grid = file.createGroup(SummaryGridGroup);
  H5::Group axes = file.createGroup(SummaryAxesGroup);
  for (size_t i = 0; i < summary.names.size(); ++i) {
    const ParameterSpec* parameter = FindParameter(summary.names[i]);
    const hsize_t count = summary.axes[i].size();
    const H5::DataSpace line(1, &count);
    // An integer parameter's axis values are truncated to int64. A name FindParameter does not
    // know is written as doubles.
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
    // logAxes may be shorter than names; an axis without an entry is marked linear.
    const bool log = i < summary.logAxes.size() && summary.logAxes[i] != 0;
    SetText(axis, AxisScaleAttribute, log ? "log" : "linear");
  }
  // The grid's shape is the axes' sizes, and the points are written flat in their own order, so
  // the last axis varies fastest. The product of the sizes must equal the number of points.
  const H5::DataSpace space(static_cast<int>(shape.size()), shape.data());
  for (const SummaryColumn& column : SummaryColumns) {
    // A whole-number column is stored as int64, with NaN mapped to -1 and a gap attribute of -1 to
    // mark it. Any other column keeps its doubles, NaN included.
    if (column.whole) {
      std::vector<int64_t> values;
      for (const PointSummary& row : summary.points) {
        const double value = row.*column.field;
        values.push_back(std::isnan(value) ? -1 : static_cast<int64_t>(value));
      }
      H5::DataSet set = grid.createDataSet(column.name, H5::PredType::NATIVE_INT64, space);
      set.write(values.data(), H5::PredType::NATIVE_INT64);
      const int64_t gap = -1;
      set.createAttribute(GridGapAttribute, H5::PredType::NATIVE_INT64, H5::DataSpace())
          .write(H5::PredType::NATIVE_INT64, &gap);
    } else {
      std::vector<double> values;
      for (const PointSummary& row : summary.points) values.push_back(row.*column.field);
      grid.createDataSet(column.name, H5::PredType::NATIVE_DOUBLE, space)
          .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    }
  }
  // Every parameter the points share: the profile's with the fixed settings.
  SetText(grid, ProfileAttribute, summary.profile);
  SetText(grid, PrecisionAttribute, summary.precision);
  if (!summary.initial.empty()) SetText(grid, InitialAttribute, summary.initial);
  if (!summary.averagedOver.empty()) SetText(grid, AveragedOverAttribute, summary.averagedOver);
  const ProgramProfile* found = FindProfile(summary.profile);
  // For a profile name that is not found, the shared parameters are not written.
  if (found == nullptr) return;
  ProgramProfile profile = *found;
  // The fixed settings are applied in order to a copy of the profile, so a later setting of the
  // same parameter wins.
  for (const std::string& setting : summary.fixed) ApplySetting(profile, setting);
  const ModelParamsRecord params = ModelParamsOf(profile);
  // The parameter averaged over took many values: none of them is shared.
  const auto varied = [&](const char* name) {
    return std::find(summary.names.begin(), summary.names.end(), name) != summary.names.end() ||
           summary.averagedOver == name;
  };
  for (const ParameterSpec& parameter : ModelParameters()) {
    // Varied, averaged-over and derived parameters are left out.
    if (varied(parameter.name) || parameter.role == ParameterRole::Derived) continue;
    if (parameter.IsInteger()) {
      const int64_t whole = params.*parameter.integer;
      grid.createAttribute(parameter.name, H5::PredType::NATIVE_INT64, H5::DataSpace())
          .write(H5::PredType::NATIVE_INT64, &whole);
    } else {
      SetReal(grid, parameter.name, params.*parameter.real);
    }
  }
  // The initial scheme is kept as its name, unless it is itself varied.
  if (!varied(InitialSchemeParameter)) {
    SetText(grid, InitialSchemeParameter, SchemeName(profile.initialScheme));
  }
}

// Always throws, as a DataFileError of the form "what why".
[[noreturn]] void Refuse(const std::string& what, const std::string& why) {
  throw DataFileError(what + " " + why);
}

/// Opens a dataset of the layout's shape rule Points or Axis and holds it
/// to the rule before a value of it is read: one dimension, with `points`
/// values (none given: any number the file can hold).
H5::DataSet OpenLine(const H5::H5File& file, const std::string& name, uint64_t fileSize,
                     std::optional<uint64_t> points, const char* first) {
  // The checks run in order: rank, then the count against `points`, then against what the file's
  // size can store, then against MaxSummaryPoints. All of them come before anything is read.
  H5::DataSet set = file.openDataSet(name);
  const H5::DataSpace space = set.getSpace();
  const std::string what = "dataset " + name;
  const int rank = space.getSimpleExtentNdims();
  if (rank != 1) Refuse(what, "has " + std::to_string(rank) + " dimensions, not 1");
  hsize_t count = 0;
  space.getSimpleExtentDims(&count);
  // Only the datasets after the first are given a point count; the first sets it.
  if (points && count != *points) {
    Refuse(what, "has " + std::to_string(count) + " values, not one for each of the " +
                     std::to_string(*points) + " points of dataset " + first);
  }
  const bool filtered = set.getCreatePlist().getNfilters() > 0;
  // A dataset claiming more doubles than the file's storable bytes divided by 8 is refused before
  // a vector of that size is allocated. Filtered datasets are given their own capacity by
  // StoredCapacity.
  if (count > StoredCapacity(fileSize, filtered) / sizeof(double)) {
    Refuse(what, "claims " + std::to_string(count) + " values, more than the file of " +
                     std::to_string(fileSize) + " bytes can hold");
  }
  if (count > MaxSummaryPoints) {
    Refuse(what, "has " + std::to_string(count) + " values, more than the " +
                     std::to_string(MaxSummaryPoints) + " points a summary may hold");
  }
  return set;
}

std::vector<double> ReadLine(const H5::DataSet& set) {
  // An empty dataset gives an empty vector without a read.
  std::vector<double> values(set.getSpace().getSimpleExtentNpoints());
  if (!values.empty()) set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
  return values;
}

/// What the pictures tell of the grid beyond its points: each axis's values
/// and scale, and the parameters every point shares. A summary written
/// before the grid was kept has none of it. The axes together must make as
/// many points as the summary holds.
void ReadGridDescription(const H5::H5File& file, uint64_t fileSize, SweepSummary& summary) {
  // The summary is left unchanged unless both the grid group and the axes group exist.
  if (!file.nameExists(SummaryGridGroup) || !file.nameExists(SummaryAxesGroup)) return;
  // Counted no further than past the most a summary holds: never overflows.
  uint64_t gridPoints = 1;
  for (const std::string& name : summary.names) {
    const H5::DataSet axis =
        OpenLine(file, In(SummaryAxesGroup, name), fileSize, std::nullopt, nullptr);
    std::vector<double> values = ReadLine(axis);
    // The running product is capped at MaxSummaryPoints + 1 after each axis, which the message
    // below reports as "more than" the maximum.
    gridPoints = std::min<uint64_t>(gridPoints * values.size(), MaxSummaryPoints + 1);
    summary.axes.push_back(std::move(values));
    // An axis counts as log only when its scale attribute exists and reads exactly "log".
    summary.logAxes.push_back(axis.attrExists(AxisScaleAttribute) &&
                              ReadText(axis, AxisScaleAttribute) == "log");
  }
  // Axes of 3 and 4 values make 12 points; a summary holding 10 points is refused.
  if (gridPoints != summary.points.size()) {
    const std::string made = gridPoints > MaxSummaryPoints
                                 ? "more than " + std::to_string(MaxSummaryPoints)
                                 : std::to_string(gridPoints);
    Refuse(std::string("group ") + SummaryAxesGroup,
           "makes a grid of " + made + " points, not the " + std::to_string(summary.points.size()) +
               " of dataset " + SummaryColumns[0].name);
  }
  const H5::Group grid = file.openGroup(SummaryGridGroup);
  const auto text = [&](const char* name, std::string& value) {
    if (grid.attrExists(name)) value = ReadText(grid, name);
  };
  text(ProfileAttribute, summary.profile);
  text(PrecisionAttribute, summary.precision);
  text(InitialAttribute, summary.initial);
  text(AveragedOverAttribute, summary.averagedOver);
  for (const ParameterSpec& parameter : ModelParameters()) {
    // Each shared parameter is read as a double, whether it was written as int64 or as a real, and
    // is kept as text such as "name = value" through ShortestText.
    if (parameter.role == ParameterRole::Derived || !grid.attrExists(parameter.name)) continue;
    double number = 0;
    grid.openAttribute(parameter.name).read(H5::PredType::NATIVE_DOUBLE, &number);
    summary.shared.push_back(std::string(parameter.name) + " = " + ShortestText(number));
  }
  // The initial scheme stands in for the initial text only when no initial attribute was read.
  if (summary.initial.empty()) text(InitialSchemeParameter, summary.initial);
}

SweepSummary ReadSummary(const std::string& path) {
  const RegularFile opened(path);
  const H5::H5File file(opened.SameFile(), H5F_ACC_RDONLY);
  SweepSummary summary;
  // Summaries collected before it was written lack it.
  if (file.attrExists(VersionAttribute)) summary.version = ReadText(file, VersionAttribute);
  // The names are split at commas: "a,b" gives a and b. An empty text still gives one empty name,
  // because the loop runs once with start equal to size.
  const std::string varied = ReadText(file, SummaryVariedAttribute);
  for (size_t start = 0; start <= varied.size();) {
    const size_t comma = std::min(varied.find(',', start), varied.size());
    summary.names.push_back(varied.substr(start, comma - start));
    start = comma + 1;
  }
  // Every dataset of one value a point holds as many as the first column: a
  // file from elsewhere that says otherwise is refused before a value of it
  // is placed.
  const char* first = SummaryColumns[0].name;
  // The first column is read with no expected count, and its length becomes the number of points.
  const size_t points = ReadLine(OpenLine(file, first, opened.Size(), std::nullopt, first)).size();
  const auto read = [&](const std::string& name) {
    return ReadLine(OpenLine(file, name, opened.Size(), points, first));
  };
  summary.points.resize(points);
  // A point's index is its row.
  for (size_t row = 0; row < points; ++row) summary.points[row].point = row;
  for (const SummaryColumn& column : SummaryColumns) {
    const std::vector<double> values = read(column.name);
    for (size_t row = 0; row < points; ++row) summary.points[row].*column.field = values[row];
  }
  if (file.nameExists(StandardErrorGroup)) {
    // The standard errors start as copies of the points, so each entry keeps its point number
    // before its columns are overwritten.
    summary.standardErrors = summary.points;
    for (const SummaryColumn& column : SummaryColumns) {
      const std::vector<double> values = read(In(StandardErrorGroup, column.name));
      for (size_t row = 0; row < points; ++row) {
        summary.standardErrors[row].*column.field = values[row];
      }
    }
  }
  for (const std::string& name : summary.names) {
    const std::vector<double> values = read(In(SummaryVariedGroup, name));
    for (size_t row = 0; row < points; ++row) summary.points[row].values.push_back(values[row]);
  }
  const H5::DataSet ends = OpenLine(file, SummaryEndDataset, opened.Size(), points, first);
  std::vector<char*> texts(points);
  // Variable-length strings are read as char pointers allocated by the library. Each one is
  // copied, a null one as empty text, and then released with std::free.
  if (points > 0) ends.read(texts.data(), TextType());
  for (size_t row = 0; row < points; ++row) {
    summary.points[row].end = texts[row] ? texts[row] : "";
    std::free(texts[row]);
  }
  // This comes last, because it checks the axes against points.size() and reads one axis per name.
  ReadGridDescription(file, opened.Size(), summary);
  return summary;
}

}  // namespace

std::string SummaryFileImage(const std::string& path, const SweepSummary& summary) {
  H5::Exception::dontPrint();
  std::string image;
  try {
    H5::FileAccPropList inMemory;
    // Sets the core driver with 64 KiB growth steps and no backing store, so nothing is written to
    // disk and path only names the file.
    H5Pset_fapl_core(inMemory.getId(), 64 << 10, false);
    H5::H5File file(path, H5F_ACC_TRUNC, H5::FileCreatPropList::DEFAULT, inMemory);
    const hsize_t rows = summary.points.size();
    // Every per-point dataset shares this one-dimensional space of one value per point.
    const H5::DataSpace space(1, &rows);
    auto write = [&](const std::string& name, const std::vector<double>& values) {
      file.createDataSet(name, H5::PredType::NATIVE_DOUBLE, space)
          .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    };
    std::vector<double> values(rows);
    file.createGroup(SummaryVariedGroup);
    for (size_t i = 0; i < summary.names.size(); ++i) {
      // Each point is expected to hold one value per varied name, in the same order as the names.
      for (size_t row = 0; row < rows; ++row) values[row] = summary.points[row].values[i];
      write(In(SummaryVariedGroup, summary.names[i]), values);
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
        write(In(StandardErrorGroup, column.name), values);
      }
    }
    std::vector<const char*> ends;
    for (const PointSummary& row : summary.points) ends.push_back(row.end.c_str());
    // The text datasets hold variable-length strings pointing into the points' own strings, which
    // outlive the write.
    file.createDataSet(SummaryEndDataset, TextType(), space).write(ends.data(), TextType());
    std::vector<const char*> reasons;
    for (const PointSummary& row : summary.points) reasons.push_back(row.reason.c_str());
    file.createDataSet(SummaryReasonDataset, TextType(), space).write(reasons.data(), TextType());
    WriteGrid(file, summary);
    H5::Group root = file.openGroup("/");
    SetText(root, VersionAttribute, CHAINSIM_VERSION);
    std::string joined;
    for (const std::string& name : summary.names) joined += (joined.empty() ? "" : ",") + name;
    SetText(root, SummaryVariedAttribute, joined);
    root.close();
    // Flushes before the image is taken, so the image includes every object written.
    file.flush(H5F_SCOPE_GLOBAL);
    // The first call, with no buffer, returns the image's size; the second copies the image into
    // the sized string.
    const ssize_t size = H5Fget_file_image(file.getId(), nullptr, 0);
    if (size < 0) throw std::runtime_error("cannot write " + path + ": no file image");
    image.resize(static_cast<size_t>(size));
    H5Fget_file_image(file.getId(), image.data(), image.size());
  } catch (const H5::Exception& error) {
    throw std::runtime_error("cannot write " + path + ": " + Hdf5Reason(error));
  }
  return image;
}

SweepSummary ReadSweepSummary(const std::string& path) {
  // HDF5's own error printing is off; the thrown runtime_error carries the reason instead.
  H5::Exception::dontPrint();
  try {
    return ReadSummary(path);
  } catch (const H5::Exception& error) {
    throw std::runtime_error("cannot read " + path + ": " + Hdf5Reason(error));
  } catch (const DataFileError& error) {
    throw std::runtime_error("cannot read " + path + ": " + error.what());
  }
}
