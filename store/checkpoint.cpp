#include "store/checkpoint.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "store/data_file_reader.h"
#include "store/hdf5_support.h"

namespace {

/// The digest: 16 hex digits of a 64-bit hash, in four lanes so that it
/// keeps up with the disk (SHA-256 would take 2 ms a flush for N = 20000).
/// It finds damage and torn writes, not tampering.
constexpr hsize_t DigestLength = 16;

H5::StrType DigestType() { return H5::StrType(H5::PredType::C_S1, DigestLength); }

uint64_t Round(uint64_t lane, uint64_t word) {
  lane += word * 0xC2B2AE3D27D4EB4Full;
  return std::rotl(lane, 31) * 0x9E3779B97F4A7C15ull;
}

/// The digest of everything the checkpoint holds, in this machine's byte
/// order of the values (the file's).
std::string DigestOf(const Checkpoint& checkpoint) {
  std::vector<uint64_t> words(checkpoint.state.size() + 6);
  std::memcpy(words.data(), checkpoint.state.data(), checkpoint.state.size() * sizeof(double));
  uint64_t* counts = words.data() + checkpoint.state.size();
  std::memcpy(&counts[0], &checkpoint.t, sizeof(double));
  std::memcpy(&counts[1], &checkpoint.norm, sizeof(double));
  counts[2] = static_cast<uint64_t>(checkpoint.steps);
  counts[3] = static_cast<uint64_t>(checkpoint.rows);
  counts[4] = static_cast<uint64_t>(checkpoint.refreshes);
  counts[5] = checkpoint.pendingRow ? 1 : 0;
  uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                       0x082EFA98EC4E6C89ull};
  for (size_t i = 0; i < words.size(); ++i) lanes[i % 4] = Round(lanes[i % 4], words[i]);
  uint64_t hash = words.size();
  for (uint64_t lane : lanes) hash = Round(hash ^ lane, lane);
  hash ^= hash >> 29;
  char text[DigestLength + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void AddScalar(H5::DataSet& set, const char* name, const H5::DataType& type) {
  set.createAttribute(name, type, H5::DataSpace(H5S_SCALAR));
}

template <typename T>
T ReadScalar(const H5::DataSet& set, const char* name, const H5::PredType& type,
             H5T_class_t typeClass) {
  if (!set.attrExists(name))
    throw DataFileError(std::string("its attribute ") + name + " is missing");
  const H5::Attribute attribute = set.openAttribute(name);
  if (attribute.getTypeClass() != typeClass ||
      attribute.getSpace().getSimpleExtentType() != H5S_SCALAR) {
    throw DataFileError(std::string("its attribute ") + name + " is not a single number");
  }
  T value{};
  attribute.read(type, &value);
  return value;
}

}  // namespace

H5::DataSet CreateCheckpoint(H5::H5File& file, int32_t N) {
  const hsize_t values = 4 * static_cast<hsize_t>(N);
  H5::DataSet set =
      file.createDataSet(CheckpointDataset, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &values));
  SetText(set, "description",
          "the state the run can be continued from, row 4n + c: Re b_n, Im b_n, u_n, V_n");
  AddScalar(set, "steps", H5::PredType::NATIVE_INT64);
  AddScalar(set, "t", H5::PredType::NATIVE_DOUBLE);
  AddScalar(set, "norm", H5::PredType::NATIVE_DOUBLE);
  AddScalar(set, "rows", H5::PredType::NATIVE_INT64);
  AddScalar(set, "refreshes", H5::PredType::NATIVE_INT64);
  AddScalar(set, "pendingRow", H5::PredType::NATIVE_INT32);
  AddScalar(set, "digest", DigestType());
  return set;
}

void WriteCheckpoint(H5::DataSet& set, const Checkpoint& checkpoint) {
  // Written in place: the file does not grow however often it is written.
  set.write(checkpoint.state.data(), H5::PredType::NATIVE_DOUBLE);
  set.openAttribute("steps").write(H5::PredType::NATIVE_INT64, &checkpoint.steps);
  set.openAttribute("t").write(H5::PredType::NATIVE_DOUBLE, &checkpoint.t);
  set.openAttribute("norm").write(H5::PredType::NATIVE_DOUBLE, &checkpoint.norm);
  set.openAttribute("rows").write(H5::PredType::NATIVE_INT64, &checkpoint.rows);
  set.openAttribute("refreshes").write(H5::PredType::NATIVE_INT64, &checkpoint.refreshes);
  const int32_t pending = checkpoint.pendingRow ? 1 : 0;
  set.openAttribute("pendingRow").write(H5::PredType::NATIVE_INT32, &pending);
  const std::string digest = DigestOf(checkpoint);
  set.openAttribute("digest").write(DigestType(), digest.c_str());
}

Checkpoint ReadCheckpoint(const H5::H5File& file, int32_t N) {
  try {
    if (!file.nameExists(CheckpointDataset)) {
      throw DataFileError("it is missing (the file was written before runs kept checkpoints)");
    }
    const H5::DataSet set = file.openDataSet(CheckpointDataset);
    const H5::DataSpace space = set.getSpace();
    hsize_t values = 0;
    if (set.getTypeClass() != H5T_FLOAT || space.getSimpleExtentNdims() != 1) {
      throw DataFileError("it is not a list of real numbers");
    }
    space.getSimpleExtentDims(&values);
    if (values != 4 * static_cast<hsize_t>(N)) {
      throw DataFileError("it has " + std::to_string(values) +
                          " values, not 4N = " + std::to_string(4 * static_cast<hsize_t>(N)));
    }
    Checkpoint checkpoint;
    checkpoint.state.resize(values);
    set.read(checkpoint.state.data(), H5::PredType::NATIVE_DOUBLE);
    checkpoint.steps = ReadScalar<int64_t>(set, "steps", H5::PredType::NATIVE_INT64, H5T_INTEGER);
    checkpoint.t = ReadScalar<double>(set, "t", H5::PredType::NATIVE_DOUBLE, H5T_FLOAT);
    checkpoint.norm = ReadScalar<double>(set, "norm", H5::PredType::NATIVE_DOUBLE, H5T_FLOAT);
    checkpoint.rows = ReadScalar<int64_t>(set, "rows", H5::PredType::NATIVE_INT64, H5T_INTEGER);
    checkpoint.refreshes =
        ReadScalar<int64_t>(set, "refreshes", H5::PredType::NATIVE_INT64, H5T_INTEGER);
    checkpoint.pendingRow =
        ReadScalar<int32_t>(set, "pendingRow", H5::PredType::NATIVE_INT32, H5T_INTEGER) != 0;

    if (!set.attrExists("digest")) throw DataFileError("its attribute digest is missing");
    const H5::Attribute digestAttribute = set.openAttribute("digest");
    if (digestAttribute.getTypeClass() != H5T_STRING ||
        digestAttribute.getDataType().getSize() != DigestLength) {
      throw DataFileError("its attribute digest is not a digest");
    }
    char digest[DigestLength + 1] = {};
    digestAttribute.read(DigestType(), digest);
    if (DigestOf(checkpoint) != std::string(digest, DigestLength)) {
      throw DataFileError("it is damaged: its values do not match their digest");
    }
    if (checkpoint.steps < 0 || checkpoint.rows < 0 || checkpoint.refreshes < 0 ||
        checkpoint.rows > checkpoint.refreshes || !std::isfinite(checkpoint.t) ||
        !std::isfinite(checkpoint.norm)) {
      throw DataFileError("its counts do not fit together");
    }
    for (double value : checkpoint.state) {
      if (!std::isfinite(value)) throw DataFileError("it holds a value that is not finite");
    }
    return checkpoint;
  } catch (const H5::Exception& error) {
    throw DataFileError("dataset checkpoint cannot be read: " + Hdf5Reason(error));
  } catch (const DataFileError& error) {
    throw DataFileError(std::string("dataset checkpoint: ") + error.what());
  }
}
