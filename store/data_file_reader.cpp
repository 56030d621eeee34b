#include "store/data_file_reader.h"

#include <H5Cpp.h>

#include <filesystem>

#include "core/precision.h"
#include "profiles/parameter_table.h"
#include "store/data_columns.h"
#include "store/data_file_checks.h"
#include "store/hdf5_support.h"

namespace {

std::vector<double> ReadAll(const H5::H5File& file, const char* name, size_t expected) {
  H5::DataSet set = file.openDataSet(name);
  const hssize_t count = set.getSpace().getSimpleExtentNpoints();
  if (static_cast<size_t>(count) != expected) {
    throw DataFileError(std::string("dataset ") + name + " has " + std::to_string(count) +
                        " values, not " + std::to_string(expected));
  }
  std::vector<double> values(expected);
  if (expected > 0) set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
  return values;
}

double Real(const H5::H5File& file, const char* name) {
  double value = 0;
  file.openAttribute(name).read(H5::PredType::NATIVE_DOUBLE, &value);
  return value;
}

}  // namespace

RunRecord ReadRunRecord(const std::string& path) {
  H5::Exception::dontPrint();
  if (!std::filesystem::is_regular_file(path)) throw DataFileError("no data file " + path);
  RunRecord run;
  try {
    H5::H5File file(path, H5F_ACC_RDONLY);
    CheckDataFileLayout(file.getId(), std::filesystem::file_size(path));
    run.profile = ReadText(file, "profile");
    run.initialScheme = ReadText(file, "initialScheme");
    run.initial = file.attrExists("initial") ? ReadText(file, "initial") : run.initialScheme;
    // Files written before there were two arithmetics were all exact runs.
    run.precision = file.attrExists("precision") ? ReadText(file, "precision") : "exact";
    if (!PrecisionNamed(run.precision)) {
      throw DataFileError("attribute precision is neither exact nor double: " + run.precision);
    }
    run.end = ReadText(file, "end");
    // The layout check has held every parameter to its range.
    for (const ParameterSpec& parameter : ModelParameters()) {
      parameter.Assign(run.ModelParams, Real(file, parameter.name));
    }
    const int32_t N = run.ModelParams.N;

    const size_t rows = file.openDataSet("t").getSpace().getSimpleExtentNpoints();
    run.t = ReadAll(file, "t", rows);
    run.X = ReadAll(file, "X", rows);
    run.E = ReadAll(file, "E", rows);
    run.probability = ReadAll(file, "probability", rows * N);
    const std::pair<const char*, std::vector<double>*> series[] = {
        {"P", &run.P},           {"peak_probability", &run.peakProbability},
        {"E_hop", &run.E_hop},   {"E_site", &run.E_site},
        {"E_coup", &run.E_coup}, {"E_osc", &run.E_osc}};
    // A file without rows is refused as such by whoever draws it.
    for (const auto& [name, values] : series) {
      if (rows > 0 && file.nameExists(name)) *values = ReadAll(file, name, rows);
    }
    if (file.nameExists(FinalStateDataset)) {
      run.finalState = ReadAll(file, FinalStateDataset, 4 * N);
      file.openDataSet(FinalStateDataset)
          .openAttribute("t")
          .read(H5::PredType::NATIVE_DOUBLE, &run.finalT);
    }
    if (file.nameExists(InitialStateDataset)) {
      run.initialState = ReadAll(file, InitialStateDataset, 4 * N);
    }
    CheckRunValues(run);
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read " + path + ": " + error.getDetailMsg());
  } catch (const DataFileError& error) {
    throw DataFileError("cannot read " + path + ": " + error.what());
  }
  return run;
}
