#include "store/data_file_checks.h"

#include <H5Cpp.h>

#include <cmath>
#include <functional>

#include "profiles/parameter_table.h"
#include "store/data_layout.h"

namespace {

[[noreturn]] void Bad(const std::string& what, const std::string& why) {
  throw DataFileError(what + " " + why);
}

/// What `get` gives, or a refusal of `what` with `why` where HDF5 fails
/// to give it: a file from elsewhere may fail any call.
template <typename Get>
auto Or(const std::string& what, const char* why, Get get) {
  try {
    return get();
  } catch (const H5::Exception&) {
    Bad(what, why);
  }
}

const char* ClassName(H5T_class_t type) {
  switch (type) {
    case H5T_INTEGER:
      return "an integer";
    case H5T_FLOAT:
      return "a real number";
    case H5T_STRING:
      return "a string";
    default:
      return "of another kind";
  }
}

/// Whether a number's type is one the writer gives a number: a native
/// double, or a native 32- or 64-bit integer.
bool IsWritersNumberType(const H5::DataType& type) {
  return type == H5::PredType::NATIVE_DOUBLE || type == H5::PredType::NATIVE_INT32 ||
         type == H5::PredType::NATIVE_INT64;
}

/// Opens the object's attribute and checks that it holds one value of the
/// class; a number must also be of a type the writer gives numbers.
H5::Attribute CheckedAttribute(const H5::H5Object& object, const char* name, H5T_class_t expected) {
  const std::string what = std::string("attribute ") + name;
  if (!Or(what, "is missing", [&] { return object.attrExists(name); })) Bad(what, "is missing");
  H5::Attribute attribute =
      Or(what, "cannot be opened", [&] { return object.openAttribute(name); });
  const auto [type, space] = Or(what, "cannot be read", [&] {
    return std::pair<H5::DataType, H5::DataSpace>(attribute.getDataType(), attribute.getSpace());
  });
  const H5T_class_t found = Or(what, "cannot be read", [&] { return type.getClass(); });
  if (found != expected) {
    Bad(what, std::string("is ") + ClassName(found) + ", not " + ClassName(expected));
  }
  if (Or(what, "cannot be read", [&] { return space.getSimpleExtentType(); }) != H5S_SCALAR) {
    Bad(what, "is not a single value (it has a shape)");
  }
  const size_t size = Or(what, "cannot be read", [&] { return type.getSize(); });
  // A number of another make than the writer's (a flipped bit in its type's
  // bias or sizes) can crash HDF5 when a continuation writes it.
  if (expected != H5T_STRING &&
      !Or(what, "cannot be read", [&] { return IsWritersNumberType(type); })) {
    Bad(what, "is not a number as chainsim stores it");
  }
  if (expected != H5T_STRING && size > 8) Bad(what, "is wider than 8 bytes");
  if (expected == H5T_STRING && !Or(what, "cannot be read", [&] { return type.isVariableStr(); }) &&
      size > 65536) {
    Bad(what, "is a string longer than 64 KiB");
  }
  return attribute;
}

template <typename Number>
Number ReadNumber(const H5::H5Object& object, const char* name, H5T_class_t expected,
                  const H5::PredType& type) {
  const H5::Attribute attribute = CheckedAttribute(object, name, expected);
  Number value = 0;
  Or(std::string("attribute ") + name, "cannot be read", [&] {
    attribute.read(type, &value);
    return 0;
  });
  return value;
}

double ReadReal(const H5::H5Object& object, const char* name) {
  return ReadNumber<double>(object, name, H5T_FLOAT, H5::PredType::NATIVE_DOUBLE);
}

int64_t ReadInteger(const H5::H5Object& object, const char* name) {
  return ReadNumber<int64_t>(object, name, H5T_INTEGER, H5::PredType::NATIVE_INT64);
}

void Rule(const char* name, const std::string& problem, double value) {
  if (problem.empty()) return;
  char shown[64];
  std::snprintf(shown, sizeof shown, " = %.17g ", value);
  Bad(std::string("attribute ") + name, shown + problem);
}

/// The stored class of a dataset of the layout.
H5T_class_t ClassOf(LayoutType type) {
  switch (type) {
    case LayoutType::Int32:
    case LayoutType::Int64:
      return H5T_INTEGER;
    case LayoutType::Text:
    case LayoutType::Digest:
      return H5T_STRING;
    case LayoutType::Real:
      break;
  }
  return H5T_FLOAT;
}

/// Bad unless every value of a dataset of `extents` of `size` bytes each
/// can be stored in the file: as it is, or deflated (`filtered`), which
/// packs at most DeflateRatio bytes into one.
void CheckStoredSize(const std::string& what, const std::vector<hsize_t>& extents, size_t size,
                     uint64_t fileSize, bool filtered) {
  const std::string tooMany =
      "claims more values than the file of " + std::to_string(fileSize) + " bytes can hold";
  const uint64_t capacity = StoredCapacity(fileSize, filtered);
  uint64_t bytes = size;
  for (hsize_t extent : extents) {
    if (extent != 0 && bytes > capacity / extent) Bad(what, tooMany);
    bytes *= extent;
  }
  if (bytes > capacity) Bad(what, tooMany);
}

}  // namespace

uint64_t StoredCapacity(uint64_t fileSize, bool filtered) {
  // The most deflate can shrink its input: 1032 to 1.
  constexpr uint64_t DeflateRatio = 1032;
  return filtered && fileSize <= UINT64_MAX / DeflateRatio ? fileSize * DeflateRatio : fileSize;
}

std::vector<uint64_t> CheckLayoutDataset(const H5::H5File& file, const char* name, uint64_t N,
                                         uint64_t rows, uint64_t fileSize) {
  const std::string what = std::string("dataset ") + name;
  if (FindDataset(name) == nullptr) Bad(what, "is no dataset of a data file");
  if (!Or(what, "is missing", [&] { return file.nameExists(name); })) Bad(what, "is missing");
  // Only the object's kind: all of its information would count its
  // attributes and read its header's sizes.
  H5O_info_t info;
  if (H5Oget_info_by_name2(file.getId(), name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
      info.type != H5O_TYPE_DATASET) {
    Bad(what, "is not a dataset");
  }
  const H5::DataSet set = Or(what, "cannot be opened", [&] { return file.openDataSet(name); });
  return CheckOpenLayoutDataset(set, name, N, rows, fileSize);
}

std::vector<uint64_t> CheckOpenLayoutDataset(const H5::DataSet& set, const char* name, uint64_t N,
                                             uint64_t rows, uint64_t fileSize) {
  const LayoutEntry* entry = FindDataset(name);
  const std::string what = std::string("dataset ") + name;
  if (entry == nullptr) Bad(what, "is no dataset of a data file");
  const auto [type, space] = Or(what, "cannot be read", [&] {
    return std::pair<H5::DataType, H5::DataSpace>(set.getDataType(), set.getSpace());
  });
  const auto read = [&](auto get) { return Or(what, "cannot be read", get); };
  const H5T_class_t expected = ClassOf(entry->type);
  const H5T_class_t found = read([&] { return type.getClass(); });
  if (found != expected)
    Bad(what, std::string("is ") + ClassName(found) + ", not " + ClassName(expected));
  const size_t size = read([&] { return type.getSize(); });
  if (size != 4 && size != 8) Bad(what, "has numbers of " + std::to_string(size) + " bytes");
  if (!read([&] { return IsWritersNumberType(type); })) {
    Bad(what, "is not of numbers as chainsim stores them");
  }
  if (read([&] { return space.getSimpleExtentType(); }) != H5S_SIMPLE) Bad(what, "has no shape");
  const int rank = ShapeRank(entry->shape);
  const int foundRank = read([&] { return space.getSimpleExtentNdims(); });
  if (foundRank != rank) {
    Bad(what, "has " + std::to_string(foundRank) + " dimensions, not " + std::to_string(rank));
  }
  uint64_t expectedExtents[2];
  ShapeExtents(entry->shape, N, rows, expectedExtents);
  std::vector<hsize_t> extents(rank);
  read([&] { return space.getSimpleExtentDims(extents.data()); });
  for (int i = 0; i < rank; ++i) {
    if (expectedExtents[i] != 0 && extents[i] != expectedExtents[i]) {
      std::string want, have;
      for (int j = 0; j < rank; ++j) {
        want +=
            (j ? " x " : "") + std::to_string(expectedExtents[j] ? expectedExtents[j] : extents[j]);
        have += (j ? " x " : "") + std::to_string(extents[j]);
      }
      Bad(what, "is " + have + ", not " + want);
    }
  }
  bool filtered = false;
  try {
    filtered = set.getCreatePlist().getNfilters() > 0;
  } catch (const H5::Exception&) {
    // Counted as stored as it is: the stricter bound.
  }
  CheckStoredSize(what, extents, size, fileSize, filtered);
  return std::vector<uint64_t>(extents.begin(), extents.end());
}

void CheckGrowable(const H5::H5File& file, const char* name) {
  const std::string what = std::string("dataset ") + name;
  const auto [properties, space] = Or(what, "cannot be opened", [&] {
    const H5::DataSet set = file.openDataSet(name);
    return std::pair<H5::DSetCreatPropList, H5::DataSpace>(set.getCreatePlist(), set.getSpace());
  });
  if (Or(what, "cannot be opened", [&] { return properties.getLayout(); }) != H5D_CHUNKED) {
    Bad(what, "cannot grow: it is not chunked");
  }
  hsize_t extents[2] = {0, 0}, largest[2] = {0, 0};
  const int rank = Or(what, "cannot be opened", [&] {
    return space.getSimpleExtentNdims() > 2 ? 0 : space.getSimpleExtentDims(extents, largest);
  });
  if (rank < 1 || largest[0] != H5S_UNLIMITED) Bad(what, "cannot grow: its rows are limited");
}

void CheckIntegerAttribute(const H5::H5Object& object, const char* name) {
  CheckedAttribute(object, name, H5T_INTEGER);
}

void CheckTextAttribute(const H5::H5Object& object, const char* name) {
  CheckedAttribute(object, name, H5T_STRING);
}

DataFileLayout CheckDataFileLayout(const H5::H5File& file, uint64_t fileSize) {
  for (const char* name : {ProfileAttribute, InitialSchemeParameter, EndAttribute}) {
    CheckTextAttribute(file, name);
  }
  DataFileLayout layout;
  const auto exists = [&](const char* name, bool dataset) {
    try {
      return dataset ? file.nameExists(name) : file.attrExists(name);
    } catch (const H5::Exception&) {
      return false;
    }
  };
  // Every parameter by the parameter table's own type and range.
  int64_t N = 0;
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.absentIsZero && !exists(parameter.name, false)) {
      layout.parameters.push_back(std::nullopt);
      continue;
    }
    const double value = parameter.IsInteger()
                             ? static_cast<double>(ReadInteger(file, parameter.name))
                             : ReadReal(file, parameter.name);
    if (const std::optional<std::string> problem = parameter.Refusal(value)) {
      Rule(parameter.name, *problem, value);
    }
    if (parameter.integer == &ModelParamsRecord::N) N = static_cast<int64_t>(value);
    layout.parameters.push_back(value);
  }
  layout.N = static_cast<int32_t>(N);

  const hsize_t sites = static_cast<hsize_t>(N);
  layout.rows = CheckLayoutDataset(file, TimeColumn, sites, 0, fileSize)[0];
  for (const char* name : {CentreColumn, EnergyColumn, ProbabilityColumn}) {
    CheckLayoutDataset(file, name, sites, layout.rows, fileSize);
  }
  layout.finalState = exists(FinalStateDataset, true);
  if (layout.finalState) {
    CheckLayoutDataset(file, FinalStateDataset, sites, layout.rows, fileSize);
    try {
      const H5::DataSet set = Or(std::string("dataset ") + FinalStateDataset, "cannot be opened",
                                 [&] { return file.openDataSet(FinalStateDataset); });
      const double t = ReadReal(set, StateTimeAttribute);
      if (!std::isfinite(t)) Rule(StateTimeAttribute, "must be finite", t);
      layout.finalTime = t;
    } catch (const DataFileError& error) {
      throw DataFileError(std::string("dataset ") + FinalStateDataset + ": " + error.what());
    }
  }

  layout.initialState = exists(InitialStateDataset, true);
  if (layout.initialState) {
    CheckLayoutDataset(file, InitialStateDataset, sites, layout.rows, fileSize);
  }
  if (exists(InitialAttribute, false)) CheckTextAttribute(file, InitialAttribute);

  return layout;
}

void CheckRunValues(const RunRecord& run) {
  if (run.initialScheme != "StaggeredPhase" && run.initialScheme != "FlatReal") {
    Bad(std::string("attribute ") + InitialSchemeParameter,
        "= '" + run.initialScheme + "' is neither StaggeredPhase nor FlatReal");
  }
  for (size_t row = 0; row < run.t.size(); ++row) {
    const std::string what = std::string("dataset ") + TimeColumn;
    if (!std::isfinite(run.t[row])) Bad(what, "is not finite at row " + std::to_string(row));
    if (row > 0 && !(run.t[row] > run.t[row - 1])) {
      Bad(what, "does not increase at row " + std::to_string(row));
    }
  }
  const auto checkFinite = [](const char* name, const std::vector<double>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (!std::isfinite(values[i])) {
        Bad(std::string("dataset ") + name, "is not finite at value " + std::to_string(i));
      }
    }
  };
  checkFinite(ProbabilityColumn, run.probability);
  checkFinite(CentreColumn, run.X);
  checkFinite(FinalStateDataset, run.finalState);
  checkFinite(InitialStateDataset, run.initialState);
}
