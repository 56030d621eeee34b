/*
 * Reads a --output data file that a run can continue and turns it into a ResumePoint: the profile
 * with its model parameters, the precision, the fields, the refresh interval, the site energies
 * and the checkpoint with its spread origin. ReadResumePoint checks attributes and datasets in
 * turn and turns each DataFileError or HDF5 exception into a UsageError naming --resume and the
 * path. ReadResumePointContained runs that read first in a contained reader under a time limit and
 * a stop token, together with a trial continuation for files within the read budget. Only after
 * the reader has finished does it read the file again in this process.
 */
#include "store/resume_point.h"

#include <H5Cpp.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "profiles/parameter_table.h"
#include "profiles/run_settings.h"
#include "store/contained_read.h"
#include "store/data_file_checks.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"
#include "store/spread_origin.h"
#include "store/trial_continuation.h"

namespace {

// Every refusal begins with the option and the path, so the message says which argument was wrong.
[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw UsageError("--resume " + path + ": " + why);
}

double AttributeValue(const H5::H5File& file, const char* name) {
  double value = 0;
  file.openAttribute(name).read(H5::PredType::NATIVE_DOUBLE, &value);
  return value;
}

/// The rows every row dataset holds (the fewest of them), each checked
/// against the layout and able to grow; throws DataFileError.
hsize_t RowsOfColumns(const H5::H5File& file, DataFields fields, int32_t N, uint64_t fileSize) {
  // Gives zero when every column is skipped, and otherwise the smallest row count, so only rows
  // that every dataset holds count; datasets of 10, 10 and 9 rows give 9.
  hsize_t fewest = 0;
  bool first = true;
  for (const DataColumn& column : ColumnsFor(fields)) {
    // A derived quantity added since the file was begun: it goes on without it.
    if (column.source == ColumnSource::Diagnostic && !file.nameExists(column.name)) continue;
    const hsize_t rows = CheckLayoutDataset(file, column.name, N, 0, fileSize)[0];
    CheckGrowable(file, column.name);
    fewest = first ? rows : std::min(fewest, rows);
    first = false;
  }
  return fewest;
}

/// The on-site energies the run used, from files that keep them; throws
/// DataFileError for a dataset that is not the layout's N finite values.
std::vector<double> SiteEnergiesOf(const H5::H5File& file, int32_t N, uint64_t fileSize) {
  // A file without the dataset gives an empty vector.
  if (!file.nameExists(SiteEnergiesDataset)) return {};
  CheckLayoutDataset(file, SiteEnergiesDataset, static_cast<uint64_t>(N), 0, fileSize);
  std::vector<double> energies(static_cast<size_t>(N));
  file.openDataSet(SiteEnergiesDataset).read(energies.data(), H5::PredType::NATIVE_DOUBLE);
  for (const double energy : energies) {
    if (!std::isfinite(energy)) {
      throw DataFileError(std::string("dataset ") + SiteEnergiesDataset +
                          " holds a value that is not finite");
    }
  }
  return energies;
}

/// A number as people read it: up to 15 digits, no exponent below 1e15.
std::string ReadableNumber(double value) {
  // With %.15g, 2.5 prints as 2.5 and 1e20 with an exponent.
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

/// The whole number `every` holds, with its value named when it is none.
int32_t EveryOf(const H5::H5File& file) {
  const double every = AttributeValue(file, EveryAttribute);
  // The test is written negated so that NaN fails too; 0 fails the range, and 2.5 passes the range
  // but fails the cast comparison.
  if (!(every >= 1 && every <= std::numeric_limits<int32_t>::max()) ||
      every != static_cast<int32_t>(every)) {
    throw DataFileError(std::string("attribute ") + EveryAttribute + " = " + ReadableNumber(every) +
                        " is not a whole number from 1 to " +
                        std::to_string(std::numeric_limits<int32_t>::max()));
  }
  return static_cast<int32_t>(every);
}

}  // namespace

ResumePoint ReadResumePoint(const std::string& path) {
  // Keeps the HDF5 library from printing its own error stack, so failures arrive only as
  // exceptions.
  H5::Exception::dontPrint();
  ResumePoint point;
  try {
    // HDF5 opens the file through this descriptor's /proc name, so the regular file that was
    // checked is the one that is read.
    const RegularFile opened(path);
    if (!opened.IsHdf5()) Refuse(path, "not a data file of chainsim run --output");
    const uint64_t fileSize = opened.Size();
    const H5::H5File file(opened.SameFile(), H5F_ACC_RDONLY);
    CheckDataFileLayout(file, fileSize);
    for (const char* name : {VersionAttribute, PrecisionAttribute, FieldsAttribute}) {
      CheckTextAttribute(file, name);
    }
    CheckIntegerAttribute(file, EveryAttribute);
    if (file.attrExists(ResumptionsAttribute)) {
      CheckIntegerAttribute(file, ResumptionsAttribute);
    }
    const std::string version = ReadText(file, VersionAttribute);
    // Only the exact same version string is accepted.
    if (version != CHAINSIM_VERSION) {
      Refuse(path, "it was written by chainsim " + version + ", this is chainsim " +
                       CHAINSIM_VERSION + "; continue it with the version that began it");
    }
    const std::string end = ReadText(file, EndAttribute);
    if (end == "completed") Refuse(path, "the run has completed; there is nothing to continue");
    if (end == "cut-off") {
      Refuse(path, "the run was cut off by its norm; there is nothing to continue");
    }
    // The ends that remain are those a run can be continued from; any other text is treated as
    // damage rather than as a usage error.
    if (end != "running" && end != "stopped" && end != "failed") {
      throw DataFileError(std::string("attribute ") + EndAttribute + " = '" + end +
                          "' is no way a run ends");
    }
    const std::string profileName = ReadText(file, ProfileAttribute);
    const ProgramProfile* profile = FindProfile(profileName);
    if (profile == nullptr) {
      throw DataFileError(std::string("attribute ") + ProfileAttribute + " = '" + profileName +
                          "' is unknown");
    }
    point.profile = *profile;
    const std::optional<InitialScheme> scheme = SchemeNamed(ReadText(file, InitialSchemeParameter));
    if (!scheme) {
      throw DataFileError(std::string("attribute ") + InitialSchemeParameter + " is no scheme");
    }
    point.profile.initialScheme = *scheme;
    // The start site the run's start_probability follows.
    point.checkpoint.where.startSite = StartSiteOf(file);
    // The layout check has held every parameter to its range.
    for (const ParameterSpec& parameter : ModelParameters()) {
      if (parameter.role == ParameterRole::Derived) continue;
      // A parameter marked absentIsZero that the file lacks is taken as 0; any other missing
      // attribute makes AttributeValue throw.
      const bool absent = parameter.absentIsZero && !file.attrExists(parameter.name);
      parameter.Assign(point.profile.ModelParams,
                       absent ? 0.0 : AttributeValue(file, parameter.name));
    }
    CheckRunnable(point.profile);
    // The derived parameters are computed again from the ones just read and must equal the stored
    // values exactly, which catches a file whose attributes disagree.
    const ModelParamsRecord derived = ModelParamsOf(point.profile);
    for (const ParameterSpec& parameter : ModelParameters()) {
      if (parameter.role != ParameterRole::Derived) continue;
      if (parameter.ValueIn(derived) != AttributeValue(file, parameter.name)) {
        throw DataFileError(std::string("attribute ") + parameter.name +
                            " is not what the other parameters give");
      }
    }

    const std::string precisionName = ReadText(file, PrecisionAttribute);
    const std::optional<Precision> precision = PrecisionNamed(precisionName);
    if (!precision) {
      throw DataFileError(std::string("attribute ") + PrecisionAttribute +
                          " is neither exact nor double");
    }
    point.precision = *precision;
    const std::string fieldsName = ReadText(file, FieldsAttribute);
    const std::optional<DataFields> fields = FieldsNamed(fieldsName);
    if (!fields) {
      throw DataFileError(std::string("attribute ") + FieldsAttribute +
                          " is neither all nor probability");
    }
    point.fields = *fields;
    point.every = EveryOf(file);

    const int32_t N = derived.N;
    point.siteEnergies = SiteEnergiesOf(file, N, fileSize);
    const hsize_t rows = RowsOfColumns(file, point.fields, N, fileSize);
    // The checkpoint dataset, and its spare when there is one, must fit N and the row count just
    // found.
    CheckLayoutDataset(file, CheckpointDataset, N, rows, fileSize);
    if (file.nameExists(CheckpointSpareDataset)) {
      CheckLayoutDataset(file, CheckpointSpareDataset, N, rows, fileSize);
    }
    // The start site is saved because the assignment below replaces the whole checkpoint; it is
    // put back afterwards.
    const int32_t startSite = point.checkpoint.where.startSite;
    point.checkpoint = ReadCheckpoint(
        file, N, CheckpointSettings(profileName, precisionName, fieldsName, point.every, derived),
        derived.h, point.every);
    point.checkpoint.where.startSite = startSite;
    // The row of the checkpoint's refresh: its own pending row, or the last kept.
    ReadSpreadOrigin(file, derived.ends == PeriodicEnds,
                     point.checkpoint.rows - (point.checkpoint.pendingRow ? 0 : 1),
                     point.checkpoint.where);
    const Checkpoint& checkpoint = point.checkpoint;
    // A run of Nt steps ends at step Nt-1, and the max keeps an Nt of 0 from giving -1; with Nt =
    // 100 a checkpoint at step 99 is accepted and one at 100 is not.
    if (checkpoint.where.steps > std::max(derived.Nt - 1, 0)) {
      throw DataFileError("dataset checkpoint: it is after the run's last step");
    }
    // A pending row is one more row the file must already hold: 5 rows counted plus a pending row
    // need 6.
    if (rows < static_cast<hsize_t>(checkpoint.rows + (checkpoint.pendingRow ? 1 : 0))) {
      throw DataFileError("dataset checkpoint: it counts more rows than the file holds");
    }
  } catch (const DataFileError& problem) {
    // Only the texts for a missing or a non-regular file are passed on as they are; every other
    // check's text is reported as damage.
    const std::string why = problem.what();
    if (why == "no such file") Refuse(path, "no such data file");
    if (why.starts_with("not a regular file")) Refuse(path, why);
    Refuse(path, std::string("the file is damaged: ") + why);
  } catch (const H5::Exception& problem) {
    Refuse(path, "cannot read it: " + Hdf5Reason(problem));
  }
  return point;
}

// The first read runs inside the contained reader, so a file that makes the HDF5 library crash or
// stall ends only that reader.
ResumePoint ReadResumePointContained(const std::string& path, const StopToken& stop) {
  const ContainedRead read = ReadContained(
      [&] {
        ReadResumePoint(path);
        // The trial continuation runs only for files within ReadBudgetBytes; a larger file is
        // checked but not continued in memory.
        if (RegularFile(path).Size() <= ReadBudgetBytes) {
          try {
            TryContinuingInMemory(path);
          } catch (const DataFileError& error) {
            // Wrapped as a --resume refusal, so its text carries the option and the path.
            Refuse(path, error.what());
          }
        }
        // Only how the read ended matters here; the point itself is read again afterwards.
        return std::string();
      },
      ReadSecondsFromEnvironment(DefaultReadSeconds), stop);
  switch (read.end) {
    case ContainedRead::End::Read:
      break;
    case ContainedRead::End::Refused:
      throw UsageError(read.text);
    case ContainedRead::End::Crashed:
      Refuse(path, "the file is damaged: " + read.text);
    case ContainedRead::End::Stopped:
      Refuse(path, "stopped while it was read");
  }
  // The reader read these very bytes to the end: reading them here ends alike.
  return ReadResumePoint(path);
}
