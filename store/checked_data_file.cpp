/*
 * Opens a regular HDF5 data file read-only, checks its layout and reads attributes, datasets and
 * the run's chain from it. Every read runs inside Guarded, so HDF5 exceptions reach the caller as
 * DataFileError. ChainOfRun rebuilds the chain from the layout's parameters, the stored site
 * energies, the start site and the spread origin at the last row.
 */
#include "store/checked_data_file.h"

#include <H5Cpp.h>

#include <optional>

#include "core/site_energies.h"
#include "profiles/parameter_table.h"
#include "store/data_layout.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"
#include "store/spread_origin.h"

namespace {

/// Files up to this size are read whole at their opening.
constexpr uint64_t WholeBytes = 1 << 20;

H5::FileAccPropList AccessFor(uint64_t size) {
  H5::FileAccPropList access;
  // This is HDF5's core driver with the backing store off. The file is read into memory and
  // nothing is written back, and WholeBytes serves as the driver's growth increment.
  if (size <= WholeBytes) H5Pset_fapl_core(access.getId(), WholeBytes, false);
  return access;
}

/// What HDF5 throws, as the DataFileError every reader of a data file throws.
template <typename Read>
auto Guarded(Read read) {
  try {
    return read();
  } catch (const H5::Exception& error) {
    throw DataFileError(Hdf5Reason(error));
  }
}

std::vector<double> ReadValues(const H5::DataSet& set) {
  // Reads every point as one flat array, whatever the rank, and skips the read for an empty
  // dataset.
  std::vector<double> values(set.getSpace().getSimpleExtentNpoints());
  if (!values.empty()) set.read(values.data(), H5::PredType::NATIVE_DOUBLE);
  return values;
}

}  // namespace

struct CheckedDataFile::Open {
  explicit Open(const std::string& path)
      : opened(path),
        file(Hdf5Name(opened), H5F_ACC_RDONLY, H5::FileCreatPropList::DEFAULT,
             AccessFor(opened.Size())) {}
  static std::string Hdf5Name(const RegularFile& opened) {
    // A file that is not HDF5 is refused before HDF5 opens anything.
    if (!opened.IsHdf5()) throw DataFileError("not a data file of chainsim run --output");
    return opened.SameFile();
  }
  // Declared before file so that it is initialized first, because file's initializer reads it.
  RegularFile opened;
  H5::H5File file;
};

CheckedDataFile::CheckedDataFile(const std::string& path) {
  // Turns off HDF5's automatic error printing; failures still arrive as exceptions.
  H5::Exception::dontPrint();
  Guarded([&] {
    open_ = std::make_unique<Open>(path);
    layout_ = CheckDataFileLayout(open_->file, open_->opened.Size());
  });
}

CheckedDataFile::~CheckedDataFile() = default;

uint64_t CheckedDataFile::Size() const { return open_->opened.Size(); }

std::string CheckedDataFile::Text(const char* attribute) const {
  return Guarded([&] {
    // A missing attribute gives an empty string rather than an error.
    return open_->file.attrExists(attribute) ? ReadText(open_->file, attribute) : std::string();
  });
}

int64_t CheckedDataFile::Integer(const char* attribute) const {
  return Guarded([&] {
    CheckIntegerAttribute(open_->file, attribute);
    int64_t value = 0;
    open_->file.openAttribute(attribute).read(H5::PredType::NATIVE_INT64, &value);
    return value;
  });
}

std::vector<double> CheckedDataFile::FinalState() const {
  return Guarded([&] { return ReadValues(open_->file.openDataSet(FinalStateDataset)); });
}

bool CheckedDataFile::HasDataset(const char* name) const {
  return Guarded([&] { return open_->file.nameExists(name); });
}

std::vector<double> CheckedDataFile::RowColumn(const char* name) const {
  return Guarded([&] {
    if (!open_->file.nameExists(name))
      throw DataFileError(std::string("dataset ") + name + " is missing");
    const H5::DataSet set = open_->file.openDataSet(name);
    // The dataset is checked against the layout's N and row count before any value is read.
    CheckOpenLayoutDataset(set, name, layout_.N, layout_.rows, Size());
    return ReadValues(set);
  });
}

Chain CheckedDataFile::ChainOfRun() const {
  return Guarded([&] {
    const H5::H5File& file = open_->file;
    ModelParamsRecord params;
    size_t i = 0;
    for (const ParameterSpec& parameter : ModelParameters()) {
      // The layout lists parameters in ModelParameters' order. A parameter with no value leaves
      // that field as the record started.
      const std::optional<double> value = layout_.parameters.at(i++);
      if (value) parameter.Assign(params, *value);
    }
    Chain chain(params);
    // The energies the run used, where the file keeps them.
    const bool kept = file.nameExists(SiteEnergiesDataset) &&
                      file.openDataSet(SiteEnergiesDataset).getSpace().getSimpleExtentNpoints() ==
                          static_cast<hssize_t>(params.N);
    if (kept) GiveSiteEnergies(chain, ReadValues(file.openDataSet(SiteEnergiesDataset)));
    Snapshot started = chain.Save();
    started.startSite = StartSiteOf(file);
    // The final state's spreading is measured as its rows measured it.
    ReadSpreadOrigin(file, params.ends == PeriodicEnds, static_cast<int64_t>(layout_.rows) - 1,
                     started);
    chain.Restore(started);
    return chain;
  });
}
