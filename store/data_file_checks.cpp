#include "store/data_file_checks.h"

#include <H5Cpp.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "profiles/parameter_table.h"
#include "store/data_layout.h"

// The checks speak HDF5's C API under the C++ types the rest of store hands
// them: they run for every file a reader opens (each point of a sweep's
// collect), and through the C++ objects (their validity checks and
// closings) they made the collect of a 2025-point sweep a sixth slower.

namespace {

[[noreturn]] void Bad(const std::string& what, const std::string& why) {
  throw DataFileError(what + " " + why);
}

/// An HDF5 identifier closed when it goes out of scope.
class Handle {
 public:
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Handle() {
    if (id_ >= 0) close_(id_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t get() const { return id_; }
  bool ok() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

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

/// Opens the root's attribute and checks that it holds one value of the
/// class; a number must also fit a double or a 64-bit integer.
/// Whether a number's type is one the writer gives a number: a native
/// double, or a native 32- or 64-bit integer.
bool IsWritersNumberType(hid_t type) {
  return H5Tequal(type, H5T_NATIVE_DOUBLE) > 0 || H5Tequal(type, H5T_NATIVE_INT32) > 0 ||
         H5Tequal(type, H5T_NATIVE_INT64) > 0;
}

void CheckAttribute(hid_t file, const char* name, H5T_class_t expected) {
  const std::string what = std::string("attribute ") + name;
  const htri_t exists = H5Aexists(file, name);
  if (exists <= 0) Bad(what, "is missing");
  Handle attribute(H5Aopen(file, name, H5P_DEFAULT), H5Aclose);
  if (!attribute.ok()) Bad(what, "cannot be opened");
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  Handle space(H5Aget_space(attribute.get()), H5Sclose);
  if (!type.ok() || !space.ok()) Bad(what, "cannot be read");
  const H5T_class_t found = H5Tget_class(type.get());
  if (found != expected) {
    Bad(what, std::string("is ") + ClassName(found) + ", not " + ClassName(expected));
  }
  if (H5Sget_simple_extent_type(space.get()) != H5S_SCALAR) {
    Bad(what, "is not a single value (it has a shape)");
  }
  // A number of another make than the writer's (a flipped bit in its type's
  // bias or sizes) can crash HDF5 when a continuation writes it.
  if (expected != H5T_STRING && !IsWritersNumberType(type.get())) {
    Bad(what, "is not a number as chainsim stores it");
  }
  if (expected != H5T_STRING && H5Tget_size(type.get()) > 8) {
    Bad(what, "is wider than 8 bytes");
  }
  if (expected == H5T_STRING && H5Tis_variable_str(type.get()) <= 0 &&
      H5Tget_size(type.get()) > 65536) {
    Bad(what, "is a string longer than 64 KiB");
  }
}

double ReadReal(hid_t file, const char* name) {
  CheckAttribute(file, name, H5T_FLOAT);
  Handle attribute(H5Aopen(file, name, H5P_DEFAULT), H5Aclose);
  double value = 0;
  if (H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, &value) < 0) {
    Bad(std::string("attribute ") + name, "cannot be read");
  }
  return value;
}

int64_t ReadInteger(hid_t file, const char* name) {
  CheckAttribute(file, name, H5T_INTEGER);
  Handle attribute(H5Aopen(file, name, H5P_DEFAULT), H5Aclose);
  int64_t value = 0;
  if (H5Aread(attribute.get(), H5T_NATIVE_INT64, &value) < 0) {
    Bad(std::string("attribute ") + name, "cannot be read");
  }
  return value;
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

std::vector<uint64_t> CheckOpenDataset(hid_t set, const char* name, uint64_t N, uint64_t rows,
                                       uint64_t fileSize) {
  const LayoutEntry* entry = FindDataset(name);
  const std::string what = std::string("dataset ") + name;
  if (entry == nullptr) Bad(what, "is no dataset of a data file");
  Handle type(H5Dget_type(set), H5Tclose);
  Handle space(H5Dget_space(set), H5Sclose);
  if (!type.ok() || !space.ok()) Bad(what, "cannot be read");
  const H5T_class_t expected = ClassOf(entry->type);
  const H5T_class_t found = H5Tget_class(type.get());
  if (found != expected)
    Bad(what, std::string("is ") + ClassName(found) + ", not " + ClassName(expected));
  const size_t size = H5Tget_size(type.get());
  if (size != 4 && size != 8) Bad(what, "has numbers of " + std::to_string(size) + " bytes");
  if (!IsWritersNumberType(type.get())) Bad(what, "is not of numbers as chainsim stores them");
  if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE) Bad(what, "has no shape");
  const int rank = ShapeRank(entry->shape);
  const int foundRank = H5Sget_simple_extent_ndims(space.get());
  if (foundRank != rank) {
    Bad(what, "has " + std::to_string(foundRank) + " dimensions, not " + std::to_string(rank));
  }
  uint64_t expectedExtents[2];
  ShapeExtents(entry->shape, N, rows, expectedExtents);
  std::vector<hsize_t> extents(rank);
  H5Sget_simple_extent_dims(space.get(), extents.data(), nullptr);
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
  Handle properties(H5Dget_create_plist(set), H5Pclose);
  const bool filtered = properties.ok() && H5Pget_nfilters(properties.get()) > 0;
  CheckStoredSize(what, extents, size, fileSize, filtered);
  return std::vector<uint64_t>(extents.begin(), extents.end());
}

}  // namespace

uint64_t StoredCapacity(uint64_t fileSize, bool filtered) {
  // The most deflate can shrink its input: 1032 to 1.
  constexpr uint64_t DeflateRatio = 1032;
  return filtered && fileSize <= UINT64_MAX / DeflateRatio ? fileSize * DeflateRatio : fileSize;
}

std::vector<uint64_t> CheckLayoutDataset(const H5::H5File& h5File, const char* name, uint64_t N,
                                         uint64_t rows, uint64_t fileSize) {
  const hid_t file = h5File.getId();
  const std::string what = std::string("dataset ") + name;
  if (FindDataset(name) == nullptr) Bad(what, "is no dataset of a data file");
  if (H5Lexists(file, name, H5P_DEFAULT) <= 0) Bad(what, "is missing");
  // Only the object's kind: all of its information would count its
  // attributes and read its header's sizes.
  H5O_info_t info;
  if (H5Oget_info_by_name2(file, name, &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
      info.type != H5O_TYPE_DATASET) {
    Bad(what, "is not a dataset");
  }
  Handle set(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
  if (!set.ok()) Bad(what, "cannot be opened");
  return CheckOpenDataset(set.get(), name, N, rows, fileSize);
}

std::vector<uint64_t> CheckOpenLayoutDataset(const H5::DataSet& set, const char* name, uint64_t N,
                                             uint64_t rows, uint64_t fileSize) {
  return CheckOpenDataset(set.getId(), name, N, rows, fileSize);
}

void CheckGrowable(const H5::H5File& h5File, const char* name) {
  const hid_t file = h5File.getId();
  Handle set(H5Dopen2(file, name, H5P_DEFAULT), H5Dclose);
  Handle properties(set.ok() ? H5Dget_create_plist(set.get()) : -1, H5Pclose);
  Handle space(set.ok() ? H5Dget_space(set.get()) : -1, H5Sclose);
  const std::string what = std::string("dataset ") + name;
  if (!properties.ok() || !space.ok()) Bad(what, "cannot be opened");
  if (H5Pget_layout(properties.get()) != H5D_CHUNKED) Bad(what, "cannot grow: it is not chunked");
  hsize_t largest[2] = {0, 0};
  if (H5Sget_simple_extent_dims(space.get(), nullptr, largest) < 1 || largest[0] != H5S_UNLIMITED) {
    Bad(what, "cannot grow: its rows are limited");
  }
}

void CheckIntegerAttribute(const H5::H5Object& object, const char* name) {
  CheckAttribute(object.getId(), name, H5T_INTEGER);
}

void CheckTextAttribute(const H5::H5Object& object, const char* name) {
  CheckAttribute(object.getId(), name, H5T_STRING);
}

DataFileLayout CheckDataFileLayout(const H5::H5File& h5File, uint64_t fileSize) {
  const hid_t file = h5File.getId();
  for (const char* name : {ProfileAttribute, InitialSchemeParameter, EndAttribute}) {
    CheckAttribute(file, name, H5T_STRING);
  }
  DataFileLayout layout;
  // Every parameter by the parameter table's own type and range.
  int64_t N = 0;
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.absentIsZero && H5Aexists(file, parameter.name) <= 0) {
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
  layout.rows = CheckLayoutDataset(h5File, TimeColumn, sites, 0, fileSize)[0];
  for (const char* name : {CentreColumn, EnergyColumn, ProbabilityColumn}) {
    CheckLayoutDataset(h5File, name, sites, layout.rows, fileSize);
  }
  layout.finalState = H5Lexists(file, FinalStateDataset, H5P_DEFAULT) > 0;
  if (layout.finalState) {
    CheckLayoutDataset(h5File, FinalStateDataset, sites, layout.rows, fileSize);
    Handle set(H5Dopen2(file, FinalStateDataset, H5P_DEFAULT), H5Dclose);
    try {
      const double t = ReadReal(set.get(), StateTimeAttribute);
      if (!std::isfinite(t)) Rule(StateTimeAttribute, "must be finite", t);
      layout.finalTime = t;
    } catch (const DataFileError& error) {
      throw DataFileError(std::string("dataset ") + FinalStateDataset + ": " + error.what());
    }
  }

  layout.initialState = H5Lexists(file, InitialStateDataset, H5P_DEFAULT) > 0;
  if (layout.initialState) {
    CheckLayoutDataset(h5File, InitialStateDataset, sites, layout.rows, fileSize);
  }
  if (H5Aexists(file, InitialAttribute) > 0) CheckAttribute(file, InitialAttribute, H5T_STRING);

  return layout;
}

void CheckFinite(const char* name, const double* values, size_t count, uint64_t firstIndex) {
  // A value is finite unless its exponent's bits are all set, and then
  // alone does adding one to the exponent carry into the sign's bit: one
  // pass of and, add and or, which the compiler vectorises with any vector
  // unit (a test in doubles, or a 64-bit comparison, it does not), then a
  // search only for a value to name.
  constexpr uint64_t Exponent = 0x7ff0000000000000;
  constexpr uint64_t ExponentOne = 0x0010000000000000;
  uint64_t carries = 0;
  for (size_t i = 0; i < count; ++i) {
    uint64_t bits = 0;
    std::memcpy(&bits, values + i, sizeof bits);
    carries |= (bits & Exponent) + ExponentOne;
  }
  if ((carries >> 63) == 0) return;
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) {
      Bad(std::string("dataset ") + name,
          "is not finite at value " + std::to_string(firstIndex + i));
    }
  }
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
    CheckFinite(name, values.data(), values.size(), 0);
  };
  checkFinite(ProbabilityColumn, run.probability);
  checkFinite(CentreColumn, run.X);
  checkFinite(FinalStateDataset, run.finalState);
  checkFinite(InitialStateDataset, run.initialState);
}
