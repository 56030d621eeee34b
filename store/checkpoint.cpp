#include "store/checkpoint.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

#include "profiles/parameter_table.h"
#include "store/data_file_reader.h"
#include "store/hdf5_support.h"

namespace {

/// A copy of the checkpoint of the right make whose values do not hold
/// together: what a kill in the middle of writing it leaves.
class TornCopy : public DataFileError {
 public:
  using DataFileError::DataFileError;
};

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
  const size_t settingsWords = (checkpoint.settings.size() + 7) / 8;
  std::vector<uint64_t> words(checkpoint.where.state.size() + 6 + settingsWords);
  std::memcpy(words.data(), checkpoint.where.state.data(),
              checkpoint.where.state.size() * sizeof(double));
  uint64_t* counts = words.data() + checkpoint.where.state.size();
  std::memcpy(&counts[0], &checkpoint.where.t, sizeof(double));
  std::memcpy(&counts[1], &checkpoint.where.norm, sizeof(double));
  counts[2] = static_cast<uint64_t>(checkpoint.where.steps);
  counts[3] = static_cast<uint64_t>(checkpoint.rows);
  counts[4] = static_cast<uint64_t>(checkpoint.refreshes);
  counts[5] = checkpoint.pendingRow ? 1 : 0;
  std::memcpy(counts + 6, checkpoint.settings.data(), checkpoint.settings.size());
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

/// How each kind of number a checkpoint holds is stored: its type in the
/// file and the class a reader checks it against.
H5::PredType StoredType(const int64_t&) { return H5::PredType::NATIVE_INT64; }
H5::PredType StoredType(const double&) { return H5::PredType::NATIVE_DOUBLE; }
H5::PredType StoredType(const bool&) { return H5::PredType::NATIVE_INT32; }
H5T_class_t StoredClass(const double&) { return H5T_FLOAT; }
template <typename T>
H5T_class_t StoredClass(const T&) {
  return H5T_INTEGER;
}

/// The checkpoint's numbers, each a scalar attribute of its dataset by this
/// name: the one list the writer and the reader go through.
template <typename CheckpointRef, typename Visit>
void ForEachNumber(CheckpointRef& checkpoint, Visit visit) {
  visit(CheckpointSteps, checkpoint.where.steps);
  visit(CheckpointTime, checkpoint.where.t);
  visit(CheckpointNorm, checkpoint.where.norm);
  visit(CheckpointRows, checkpoint.rows);
  visit(CheckpointRefreshes, checkpoint.refreshes);
  visit(CheckpointPendingRow, checkpoint.pendingRow);
}

template <typename T>
void WriteNumber(H5::DataSet& set, const char* name, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    const int32_t stored = value ? 1 : 0;
    set.openAttribute(name).write(StoredType(value), &stored);
  } else {
    set.openAttribute(name).write(StoredType(value), &value);
  }
}

template <typename T>
void ReadNumber(const H5::DataSet& set, const char* name, T& value) {
  if (!set.attrExists(name))
    throw DataFileError(std::string("its attribute ") + name + " is missing");
  const H5::Attribute attribute = set.openAttribute(name);
  // Of exactly the type the writer gives it: another make of number (a
  // flipped bit in its type's bias or sizes) can crash HDF5 when the
  // continuation writes it.
  if (attribute.getTypeClass() != StoredClass(value) ||
      !(attribute.getDataType() == StoredType(value)) ||
      attribute.getSpace().getSimpleExtentType() != H5S_SCALAR) {
    throw DataFileError(std::string("its attribute ") + name + " is not a single number");
  }
  if constexpr (std::is_same_v<T, bool>) {
    int32_t stored = 0;
    attribute.read(StoredType(value), &stored);
    value = stored != 0;
  } else {
    attribute.read(StoredType(value), &value);
  }
}

/// Whether the counts fit one another and the run's step size: t is the
/// steps times h, as the time advances by h before each step, and a row is
/// kept at the first of every `every` refreshes.
bool Plausible(const Checkpoint& checkpoint, double h, int32_t every) {
  if (checkpoint.where.steps < 0 || checkpoint.rows < 0 || checkpoint.refreshes < 0 ||
      checkpoint.refreshes > checkpoint.where.steps + 1 || !std::isfinite(checkpoint.where.t) ||
      !std::isfinite(checkpoint.where.norm) || every < 1) {
    return false;
  }
  const double elapsed = static_cast<double>(checkpoint.where.steps) * h;
  if (std::fabs(checkpoint.where.t - elapsed) > 1e-6 * elapsed + h) return false;
  return checkpoint.rows == (checkpoint.refreshes + every - 1) / every;
}

}  // namespace

std::string CheckpointSettings(const std::string& profile, const std::string& precision,
                               const std::string& fields, double every,
                               const ModelParamsRecord& params) {
  std::string text = profile + "\n" + precision + "\n" + fields;
  char number[40];
  std::snprintf(number, sizeof number, "\n%.17g", every);
  text += number;
  for (const ParameterSpec& parameter : ModelParameters()) {
    // The bath's scheme came after the digest: the first-order scheme of the
    // files written before is left out, so that their digests still hold.
    if (parameter.integer == &ModelParamsRecord::bathScheme &&
        params.bathScheme == FirstOrderBath) {
      continue;
    }
    std::snprintf(number, sizeof number, "\n%.17g", parameter.ValueIn(params));
    text += number;
  }
  return text;
}

H5::DataSet CreateCheckpoint(H5::H5File& file, const char* name, int32_t N) {
  const LayoutEntry* entry = FindDataset(name);
  uint64_t extents[2];
  ShapeExtents(entry->shape, static_cast<uint64_t>(N), 0, extents);
  const hsize_t values = extents[0];
  H5::DataSet set =
      file.createDataSet(name, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &values));
  SetText(set, DescriptionAttribute, entry->meaning);
  const H5::DataSpace scalar(H5S_SCALAR);
  const Checkpoint blank;
  ForEachNumber(blank, [&](const char* name, const auto& value) {
    set.createAttribute(name, StoredType(value), scalar);
  });
  set.createAttribute(CheckpointDigest, DigestType(), scalar);
  return set;
}

void WriteCheckpoint(H5::DataSet& set, const Checkpoint& checkpoint) {
  // Written in place: the file does not grow however often it is written.
  set.write(checkpoint.where.state.data(), H5::PredType::NATIVE_DOUBLE);
  ForEachNumber(checkpoint,
                [&](const char* name, const auto& value) { WriteNumber(set, name, value); });
  const std::string digest = DigestOf(checkpoint);
  set.openAttribute(CheckpointDigest).write(DigestType(), digest.c_str());
}

namespace {

Checkpoint ReadCopy(const H5::H5File& file, const char* name, int32_t N,
                    const std::string& settings, double h, int32_t every) {
  try {
    if (!file.nameExists(name)) {
      throw DataFileError("it is missing (the file was written before runs kept checkpoints)");
    }
    const H5::DataSet set = file.openDataSet(name);
    const H5::DataSpace space = set.getSpace();
    hsize_t values = 0;
    if (set.getTypeClass() != H5T_FLOAT || space.getSimpleExtentNdims() != 1) {
      throw DataFileError("it is not a list of real numbers");
    }
    space.getSimpleExtentDims(&values);
    const ShapeRule shape = FindDataset(name)->shape;
    uint64_t expected[2];
    ShapeExtents(shape, static_cast<uint64_t>(N), 0, expected);
    if (values != expected[0]) {
      throw DataFileError("it has " + std::to_string(values) + " values, not " + ShapeText(shape) +
                          " = " + std::to_string(expected[0]));
    }
    Checkpoint checkpoint;
    checkpoint.settings = settings;
    checkpoint.where.state.resize(values);
    set.read(checkpoint.where.state.data(), H5::PredType::NATIVE_DOUBLE);
    ForEachNumber(checkpoint, [&](const char* name, auto& value) { ReadNumber(set, name, value); });

    if (!set.attrExists(CheckpointDigest)) throw DataFileError("its attribute digest is missing");
    const H5::Attribute digestAttribute = set.openAttribute(CheckpointDigest);
    if (digestAttribute.getTypeClass() != H5T_STRING ||
        digestAttribute.getDataType().getSize() != DigestLength) {
      throw DataFileError("its attribute digest is not a digest");
    }
    char digest[DigestLength + 1] = {};
    digestAttribute.read(DigestType(), digest);
    // A checkpoint written before its digest covered the run's settings
    // holds the digest of its values alone; its run goes on as before.
    Checkpoint valuesAlone = checkpoint;
    valuesAlone.settings.clear();
    const std::string stored(digest, DigestLength);
    if (DigestOf(checkpoint) != stored && DigestOf(valuesAlone) != stored) {
      throw TornCopy(
          "it is damaged or its run's settings were changed: its values and the root's profile, "
          "precision, fields, every and parameters do not match its digest");
    }
    if (!Plausible(checkpoint, h, every)) {
      throw TornCopy("its counts do not fit together (steps, t, rows and refreshes)");
    }
    for (double value : checkpoint.where.state) {
      if (!std::isfinite(value)) throw TornCopy("it holds a value that is not finite");
    }
    return checkpoint;
  } catch (const TornCopy& error) {
    throw TornCopy(std::string("dataset ") + name + ": " + error.what());
  } catch (const H5::Exception& error) {
    throw DataFileError(std::string("dataset ") + name + " cannot be read: " + Hdf5Reason(error));
  } catch (const DataFileError& error) {
    throw DataFileError(std::string("dataset ") + name + ": " + error.what());
  }
}

}  // namespace

Checkpoint ReadCheckpoint(const H5::H5File& file, int32_t N, const std::string& settings, double h,
                          int32_t every) {
  std::optional<Checkpoint> spare;
  if (file.nameExists(CheckpointSpareDataset)) {
    try {
      spare = ReadCopy(file, CheckpointSpareDataset, N, settings, h, every);
    } catch (const TornCopy&) {
      // Torn by a kill while it was written: the checkpoint is whole then.
      // A copy of another make is refused, as the continuation writes it.
    }
  }
  try {
    Checkpoint checkpoint = ReadCopy(file, CheckpointDataset, N, settings, h, every);
    // A kill after the spare was written and before the checkpoint was
    // leaves the spare the later of two whole copies.
    if (spare && spare->where.steps > checkpoint.where.steps) return *spare;
    return checkpoint;
  } catch (const TornCopy&) {
    if (!spare) throw;
    spare->checkpointDamaged = true;
    return *spare;
  }
}

CheckpointPairFile::CheckpointPairFile(const std::string& path, int32_t N)
    : file_(path, H5F_ACC_TRUNC),
      checkpoint_(CreateCheckpoint(file_, CheckpointDataset, N)),
      spare_(CreateCheckpoint(file_, CheckpointSpareDataset, N)) {}

void CheckpointPairFile::Write(bool spare, const Checkpoint& checkpoint) {
  WriteCheckpoint(spare ? spare_ : checkpoint_, checkpoint);
}

void CheckpointPairFile::Flush() { file_.flush(H5F_SCOPE_LOCAL); }
