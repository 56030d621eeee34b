/*
 * Gathers each sweep point's finished HDF5 file into one table, writes that table as summary.csv
 * and summary.h5, and reads summary.h5 back. CollectSweep walks the plan's points in index order
 * and fills each row from the last row of the point file's observable datasets. A point without a
 * finished file becomes a gap, with every number NaN. WriteSweepSummary lays out one 1-D dataset
 * per numeric column, varied/NAME datasets, an "end" string dataset and a root "varied" text.
 * ReadSweepSummary depends on exactly that layout.
 */
#include "cli/sweep/sweep_collect.h"

#include <H5Cpp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

#include "cli/data_columns.h"
#include "cli/hdf5_support.h"
#include "cli/sweep/sweep_run.h"
#include "core/observables.h"

namespace fs = std::filesystem;

namespace {

// The value of every number of a gap row; the CSV writes it as an empty cell, summary.h5 stores it
// as NaN.
constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

/// The last row of a dataset of rows of `width` values.
std::vector<double> LastRow(const H5::H5File& file, const char* name) {
  H5::DataSet set = file.openDataSet(name);
  H5::DataSpace space = set.getSpace();
  // The default width of 1 covers a rank-1 dataset, where only dims[0] is filled. For a 100×3
  // dataset, start is {99,0}, count is {1,3} and three values are read.
  hsize_t dims[2] = {0, 1};
  const int rank = space.getSimpleExtentDims(dims);
  // This is a std::runtime_error, not an H5::Exception, so it leaves CollectSweep as it is rather
  // than through the H5::Exception handler.
  if (dims[0] == 0) throw std::runtime_error(std::string("no row in ") + name);
  const hsize_t width = rank == 2 ? dims[1] : 1;
  const hsize_t start[2] = {dims[0] - 1, 0};
  const hsize_t count[2] = {1, width};
  space.selectHyperslab(H5S_SELECT_SET, count, start);
  std::vector<double> row(width);
  set.read(row.data(), H5::PredType::NATIVE_DOUBLE, H5::DataSpace(rank, count), space);
  return row;
}

void ReadPoint(const std::string& path, PointSummary& summary) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  summary.end = ReadText(file, "end");
  int32_t steps = 0;
  // Read as a 32-bit integer, then stored in the double column like the other numbers.
  file.openAttribute("steps").read(H5::PredType::NATIVE_INT32, &steps);
  summary.steps = steps;
  // t comes from the final state's attribute, not from a row of a time series.
  file.openDataSet(FinalStateDataset)
      .openAttribute("t")
      .read(H5::PredType::NATIVE_DOUBLE, &summary.t);
  summary.norm = LastRow(file, "norm")[0];
  summary.X = LastRow(file, "X")[0];
  summary.P = LastRow(file, "P")[0];
  summary.E = LastRow(file, "E")[0];
  const std::vector<double> probability = LastRow(file, "probability");
  // Starts at 0, so the result is the row's largest value whenever any value is positive.
  summary.maxProbability = 0;
  for (double p : probability) summary.maxProbability = std::max(summary.maxProbability, p);
  summary.polarons = CountPolarons(probability);
}

}  // namespace

SweepSummary CollectSweep(const std::string& folder) {
  // Suppresses HDF5's own error printing; errors arrive only as exceptions, reworded below with
  // Hdf5Reason.
  H5::Exception::dontPrint();
  const SweepPlan plan = ReadPlan(folder);
  SweepSummary summary;
  for (const VariedParameter& parameter : plan.varied) summary.names.push_back(parameter.name);
  for (int64_t point = 0; point < plan.PointCount(); ++point) {
    // Aggregate order: point, values, end, then the eight numbers from steps to polarons, all Gap
    // until ReadPoint overwrites them.
    PointSummary row{point, {}, "missing", Gap, Gap, Gap, Gap, Gap, Gap, Gap, Gap};
    row.values = plan.VariedNumbersOf(point);
    const std::string finished = FinishedPointFile(folder, point);
    // A finished file wins over a failed marker; a point with neither stays "missing".
    if (fs::exists(finished)) {
      try {
        ReadPoint(finished, row);
      } catch (const H5::Exception& error) {
        throw std::runtime_error("cannot read " + finished + ": " + Hdf5Reason(error));
      }
    } else if (fs::exists(FailedPointFile(folder, point))) {
      row.end = "failed";
    }
    summary.points.push_back(std::move(row));
  }
  return summary;
}

void WriteSweepSummary(const std::string& folder, const SweepSummary& summary) {
  const std::string csvPath = (fs::path(folder) / "summary.csv").string();
  std::ofstream csv(csvPath);
  csv << "point";
  for (const std::string& name : summary.names) csv << "," << name;
  csv << ",end";
  for (const SummaryColumn& column : SummaryColumns) csv << "," << column.name;
  csv << "\n";
  char number[40];
  for (const PointSummary& row : summary.points) {
    csv << row.point;
    for (double value : row.values) {
      // %.17g keeps enough digits to read the same double back. Varied values get no NaN check,
      // unlike the columns below.
      std::snprintf(number, sizeof number, ",%.17g", value);
      csv << number;
    }
    csv << "," << row.end;
    for (const SummaryColumn& column : SummaryColumns) {
      // The pointer to member picks the field that this column names.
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
  csv.close();
  // Closing first flushes the buffer, so the state check also catches failures of the last writes
  // and of opening.
  if (!csv) throw std::runtime_error("cannot write " + csvPath);

  const std::string h5Path = (fs::path(folder) / "summary.h5").string();
  try {
    // H5F_ACC_TRUNC replaces any summary.h5 left by an earlier collect.
    H5::H5File file(h5Path, H5F_ACC_TRUNC);
    const hsize_t rows = summary.points.size();
    const H5::DataSpace space(1, &rows);
    auto write = [&](const std::string& name, const std::vector<double>& values) {
      file.createDataSet(name, H5::PredType::NATIVE_DOUBLE, space)
          .write(values.data(), H5::PredType::NATIVE_DOUBLE);
    };
    // One buffer of `rows` values, refilled for each dataset.
    std::vector<double> values(rows);
    // The group must exist before any "varied/NAME" dataset is created in it.
    file.createGroup("varied");
    for (size_t i = 0; i < summary.names.size(); ++i) {
      for (size_t row = 0; row < rows; ++row) values[row] = summary.points[row].values[i];
      write("varied/" + summary.names[i], values);
    }
    for (const SummaryColumn& column : SummaryColumns) {
      for (size_t row = 0; row < rows; ++row) values[row] = summary.points[row].*column.field;
      write(column.name, values);
    }
    std::vector<const char*> ends;
    // The pointers stay valid because `summary` is const and outlives the write.
    for (const PointSummary& row : summary.points) ends.push_back(row.end.c_str());
    const H5::StrType text(H5::PredType::C_S1, H5T_VARIABLE);
    file.createDataSet("end", text, space).write(ends.data(), text);
    H5::Group root = file.openGroup("/");
    // The lambda is called at once and joins the names; for names a and b it gives "a,b", which
    // ReadSweepSummary splits again.
    SetText(root, "varied", [&] {
      std::string joined;
      for (const std::string& name : summary.names) joined += (joined.empty() ? "" : ",") + name;
      return joined;
    }());
  } catch (const H5::Exception& error) {
    throw std::runtime_error("cannot write " + h5Path + ": " + Hdf5Reason(error));
  }
}

SweepSummary ReadSweepSummary(const std::string& path) {
  H5::Exception::dontPrint();
  SweepSummary summary;
  try {
    H5::H5File file(path, H5F_ACC_RDONLY);
    const std::string varied = ReadText(file, "varied");
    // Splits on commas. For "a,b": the first comma is at 1, giving "a" and start 2. No comma
    // remains, so comma becomes size 3, giving "b" and start 4, which ends the loop.
    for (size_t start = 0; start <= varied.size();) {
      const size_t comma = std::min(varied.find(',', start), varied.size());
      summary.names.push_back(varied.substr(start, comma - start));
      start = comma + 1;
    }
    auto read = [&](const std::string& name) {
      H5::DataSet set = file.openDataSet(name);
      std::vector<double> values(set.getSpace().getSimpleExtentNpoints());
      set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
      return values;
    };
    // The row count comes from the first column's dataset, "steps".
    const std::vector<double> first = read(SummaryColumns[0].name);
    summary.points.resize(first.size());
    // Point numbers are not stored; they are rebuilt as the row indices 0 to n-1.
    for (size_t row = 0; row < first.size(); ++row) summary.points[row].point = row;
    for (const SummaryColumn& column : SummaryColumns) {
      const std::vector<double> values = read(column.name);
      for (size_t row = 0; row < values.size(); ++row)
        summary.points[row].*column.field = values[row];
    }
    for (const std::string& name : summary.names) {
      const std::vector<double> values = read("varied/" + name);
      for (size_t row = 0; row < values.size(); ++row)
        summary.points[row].values.push_back(values[row]);
    }
    H5::DataSet ends = file.openDataSet("end");
    std::vector<char*> texts(summary.points.size());
    const H5::StrType text(H5::PredType::C_S1, H5T_VARIABLE);
    // HDF5 allocates each variable-length string. Each one is copied and released with std::free,
    // and a null string becomes "".
    ends.read(texts.data(), text);
    for (size_t row = 0; row < texts.size(); ++row) {
      summary.points[row].end = texts[row] ? texts[row] : "";
      std::free(texts[row]);
    }
  } catch (const H5::Exception& error) {
    throw std::runtime_error("cannot read " + path + ": " + Hdf5Reason(error));
  }
  return summary;
}
