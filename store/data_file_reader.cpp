#include "store/data_file_reader.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/diagnostics.h"
#include "core/precision.h"
#include "profiles/parameter_table.h"
#include "store/data_columns.h"
#include "store/data_file_checks.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"

namespace {

/// A dataset of the layout read whole, after its size is held to its
/// entry's shape rule for the file's N and rows.
std::vector<double> ReadAll(const H5::H5File& file, const char* name, uint64_t N, uint64_t rows) {
  const LayoutEntry* entry = FindDataset(name);
  if (entry == nullptr) throw DataFileError(std::string("dataset ") + name + " is no dataset");
  uint64_t extents[2];
  ShapeExtents(entry->shape, N, rows, extents);
  const size_t expected = extents[0] * (ShapeRank(entry->shape) == 2 ? extents[1] : 1);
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

/// The per-site rows a reader takes into the record.
enum class SiteRows { None, Probability, All };

/// Refuses a file whose values this reader would hold beyond the budget,
/// counted as they are read: the three row columns, each diagnostic kept
/// and the copy of it the record names, the per-site rows taken (one
/// dataset of them or two) and the states.
void CheckReadBudget(const H5::H5File& file, const DataFileLayout& layout, int siteRowSets,
                     const std::vector<int32_t>* diagnostics) {
  uint64_t rowColumns = 3;
  for (const char* name : DiagnosticsNames) rowColumns += file.nameExists(name) ? 2 : 0;
  if (diagnostics != nullptr) {
    rowColumns = 1;
    for (int32_t i : *diagnostics) rowColumns += file.nameExists(DiagnosticsNames[i]) ? 1 : 0;
  }
  const uint64_t sites = static_cast<uint64_t>(layout.N);
  const uint64_t values = rowColumns * layout.rows + siteRowSets * layout.rows * sites +
                          (layout.finalState ? 4 * sites : 0) +
                          (layout.initialState ? 4 * sites : 0);
  if (values > ReadBudgetBytes / sizeof(double)) {
    throw DataFileError("the datasets read hold " + std::to_string(values) +
                        " values, more than the " + std::to_string(ReadBudgetBytes >> 20) +
                        " MiB a reader may take");
  }
}

double Real(const H5::H5File& file, const char* name) {
  double value = 0;
  file.openAttribute(name).read(H5::PredType::NATIVE_DOUBLE, &value);
  return value;
}

/// Opens the data file as a regular file, with HDF5's own error printing
/// off: a missing or an irregular file is no data file.
void Open(std::optional<RegularFile>& opened, const std::string& path) {
  H5::Exception::dontPrint();
  try {
    opened.emplace(path);
  } catch (const DataFileError& error) {
    throw DataFileError("no data file " + path + ": " + error.what());
  }
}

/// Reads the file; with `diagnostics`, of its row columns only t and the
/// diagnostics named (indices into DiagnosticsNames), without the copies
/// the record names them by.
RunRecord Read(const std::string& path, SiteRows siteRows,
               const std::vector<int32_t>* diagnostics = nullptr) {
  std::optional<RegularFile> opened;
  Open(opened, path);
  RunRecord run;
  try {
    H5::H5File file(opened->SameFile(), H5F_ACC_RDONLY);
    const DataFileLayout layout = CheckDataFileLayout(file, opened->Size());
    const bool displacements = siteRows == SiteRows::All && file.nameExists(DisplacementColumn);
    CheckReadBudget(file, layout, (siteRows != SiteRows::None) + displacements, diagnostics);
    run.profile = ReadText(file, ProfileAttribute);
    run.initialScheme = ReadText(file, InitialSchemeParameter);
    run.initial =
        file.attrExists(InitialAttribute) ? ReadText(file, InitialAttribute) : run.initialScheme;
    // Files written before there were two arithmetics were all exact runs.
    run.precision =
        file.attrExists(PrecisionAttribute) ? ReadText(file, PrecisionAttribute) : "exact";
    if (!PrecisionNamed(run.precision)) {
      throw DataFileError("attribute precision is neither exact nor double: " + run.precision);
    }
    run.end = ReadText(file, EndAttribute);
    // The layout check has held every parameter to its range.
    for (const ParameterSpec& parameter : ModelParameters()) {
      const bool absent = parameter.absentIsZero && !file.attrExists(parameter.name);
      parameter.Assign(run.ModelParams, absent ? 0.0 : Real(file, parameter.name));
    }
    const uint64_t N = static_cast<uint64_t>(run.ModelParams.N);
    const uint64_t rows = layout.rows;
    run.t = ReadAll(file, TimeColumn, N, rows);
    if (diagnostics == nullptr) {
      run.X = ReadAll(file, CentreColumn, N, rows);
      run.E = ReadAll(file, EnergyColumn, N, rows);
    }
    if (siteRows != SiteRows::None) run.probability = ReadAll(file, ProbabilityColumn, N, rows);
    // Each diagnostic read once, empty where the file has no rows (refused as
    // such by whoever draws it) or was written before it was kept.
    for (int32_t i = 0; i < DiagnosticsCount; ++i) {
      const char* name = DiagnosticsNames[i];
      const bool wanted =
          diagnostics == nullptr ||
          std::find(diagnostics->begin(), diagnostics->end(), i) != diagnostics->end();
      run.diagnostics.push_back(wanted && rows > 0 && file.nameExists(name)
                                    ? ReadAll(file, name, N, rows)
                                    : std::vector<double>());
    }
    const std::pair<const char*, std::vector<double>*> series[] = {
        {ParticipationColumn, &run.P}, {PeakProbabilityColumn, &run.peakProbability},
        {"E_hop", &run.E_hop},         {"E_site", &run.E_site},
        {"E_coup", &run.E_coup},       {"E_osc", &run.E_osc}};
    for (const auto& [name, values] : series) {
      if (diagnostics != nullptr) break;
      for (int32_t i = 0; i < DiagnosticsCount; ++i) {
        if (std::string_view(DiagnosticsNames[i]) == name) *values = run.diagnostics[i];
      }
    }
    if (displacements) run.displacement = ReadAll(file, DisplacementColumn, N, rows);
    if (file.nameExists(FinalStateDataset)) {
      run.finalState = ReadAll(file, FinalStateDataset, N, rows);
      file.openDataSet(FinalStateDataset)
          .openAttribute(StateTimeAttribute)
          .read(H5::PredType::NATIVE_DOUBLE, &run.finalT);
    }
    if (file.nameExists(InitialStateDataset)) {
      run.initialState = ReadAll(file, InitialStateDataset, N, rows);
    }
    CheckRunValues(run);
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read " + path + ": " + error.getDetailMsg());
  } catch (const DataFileError& error) {
    throw DataFileError("cannot read " + path + ": " + error.what());
  }
  return run;
}

}  // namespace

RunRecord ReadRunRecord(const std::string& path, DataFields fields) {
  return Read(path, fields == DataFields::All ? SiteRows::All : SiteRows::Probability);
}

RunRecord ReadRunRecordWithoutSiteRows(const std::string& path) {
  return Read(path, SiteRows::None);
}

RunRecord ReadRunRecordTimesAnd(const std::string& path, const std::vector<int32_t>& diagnostics) {
  return Read(path, SiteRows::None, &diagnostics);
}

void ForEachProbabilityRow(const std::string& path,
                           const std::function<void(const double* row)>& visit, uint64_t rows) {
  std::optional<RegularFile> opened;
  Open(opened, path);
  try {
    H5::H5File file(opened->SameFile(), H5F_ACC_RDONLY);
    const DataFileLayout layout = CheckDataFileLayout(file, opened->Size());
    const hsize_t sites = static_cast<hsize_t>(layout.N);
    const H5::DataSet set = file.openDataSet(ProbabilityColumn, UncachedChunks());
    // Whole chunks at a time: a read that covers a chunk goes straight to
    // the buffer, where one that cuts it would decompress it again.
    hsize_t chunk[2] = {1, sites};
    const H5::DSetCreatPropList properties = set.getCreatePlist();
    if (properties.getLayout() == H5D_CHUNKED) properties.getChunk(2, chunk);
    const hsize_t chunkRows = std::max<hsize_t>(chunk[0], 1);
    const hsize_t fitting = ProbabilityBlockBytes / (sizeof(double) * sites);
    const hsize_t blockRows = std::max<hsize_t>(fitting / chunkRows, 1) * chunkRows;
    std::vector<double> block;
    const H5::DataSpace space = set.getSpace();
    const hsize_t taken = std::min<hsize_t>(rows, layout.rows);
    for (hsize_t first = 0; first < taken; first += blockRows) {
      const hsize_t count[2] = {std::min(blockRows, taken - first), sites};
      const hsize_t start[2] = {first, 0};
      H5::DataSpace part = space;
      part.selectHyperslab(H5S_SELECT_SET, count, start);
      const H5::DataSpace memory(2, count);
      block.resize(count[0] * sites);
      set.read(block.data(), H5::PredType::NATIVE_DOUBLE, memory, part);
      CheckFinite(ProbabilityColumn, block.data(), block.size(), first * sites);
      for (hsize_t row = 0; row < count[0]; ++row) visit(&block[row * sites]);
    }
  } catch (const H5::Exception& error) {
    throw DataFileError("cannot read " + path + ": " + Hdf5Reason(error));
  } catch (const DataFileError& error) {
    throw DataFileError("cannot read " + path + ": " + error.what());
  }
}
