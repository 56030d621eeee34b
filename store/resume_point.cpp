#include "store/resume_point.h"

#include <H5Cpp.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "profiles/initial_text.h"
#include "profiles/parameter_table.h"
#include "profiles/run_settings.h"
#include "store/data_file_checks.h"
#include "store/hdf5_support.h"

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  throw UsageError("--resume " + path + ": " + why);
}

bool HasHdf5Signature(const std::string& path) {
  static constexpr char Signature[] = "\x89HDF\r\n\x1a\n";
  char head[8] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::equal(head, head + 8, Signature);
}

double AttributeValue(const H5::H5File& file, const char* name) {
  double value = 0;
  file.openAttribute(name).read(H5::PredType::NATIVE_DOUBLE, &value);
  return value;
}

/// The rows every row dataset holds (the fewest of them); throws
/// DataFileError for one that is missing or not rows of N values.
hsize_t RowsOfColumns(const H5::H5File& file, DataFields fields, int32_t N) {
  hsize_t fewest = 0;
  bool first = true;
  for (const DataColumn& column : ColumnsFor(fields)) {
    if (!file.nameExists(column.name)) {
      throw DataFileError(std::string("dataset ") + column.name + " is missing");
    }
    const H5::DataSpace space = file.openDataSet(column.name).getSpace();
    const int rank = column.PerSite() ? 2 : 1;
    hsize_t extents[2] = {0, 0};
    if (space.getSimpleExtentNdims() != rank ||
        (space.getSimpleExtentDims(extents), column.PerSite() && extents[1] != hsize_t(N))) {
      throw DataFileError(std::string("dataset ") + column.name + " is not rows of its values");
    }
    fewest = first ? extents[0] : std::min(fewest, extents[0]);
    first = false;
  }
  return fewest;
}

}  // namespace

ResumePoint ReadResumePoint(const std::string& path) {
  H5::Exception::dontPrint();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) Refuse(path, "no such data file");
  if (!HasHdf5Signature(path)) Refuse(path, "not a data file of chainsim run --output");
  ResumePoint point;
  try {
    const H5::H5File file(path, H5F_ACC_RDONLY);
    CheckDataFileLayout(file.getId(), std::filesystem::file_size(path));
    for (const char* name : {"version", "precision", "fields", "every"}) {
      if (!file.attrExists(name))
        throw DataFileError(std::string("attribute ") + name + " is missing");
    }
    const std::string version = ReadText(file, "version");
    if (version != CHAINSIM_VERSION) {
      Refuse(path, "it was written by chainsim " + version + ", this is chainsim " +
                       CHAINSIM_VERSION + "; continue it with the version that began it");
    }
    const std::string end = ReadText(file, "end");
    if (end == "completed") Refuse(path, "the run has completed; there is nothing to continue");
    if (end == "cut-off") {
      Refuse(path, "the run was cut off by its norm; there is nothing to continue");
    }
    if (end != "running" && end != "stopped" && end != "failed") {
      throw DataFileError("attribute end = '" + end + "' is no way a run ends");
    }
    const std::string profileName = ReadText(file, "profile");
    const ProgramProfile* profile = FindProfile(profileName);
    if (profile == nullptr)
      throw DataFileError("attribute profile = '" + profileName + "' is unknown");
    point.profile = *profile;
    const std::optional<InitialScheme> scheme = SchemeNamed(ReadText(file, InitialSchemeParameter));
    if (!scheme) throw DataFileError("attribute initialScheme is no scheme");
    point.profile.initialScheme = *scheme;
    // The start site the run's start_probability follows.
    if (file.attrExists("initial")) {
      try {
        const std::optional<InitialCondition> initial = ParseInitialText(ReadText(file, "initial"));
        if (initial && initial->kind == InitialCondition::Kind::Site)
          point.checkpoint.where.startSite = initial->site;
      } catch (const UsageError&) {
        // A state file's name or a text of another version: no start site.
      }
    }
    // The layout check has held every parameter to its range.
    for (const ParameterSpec& parameter : ModelParameters()) {
      if (parameter.role == ParameterRole::Derived) continue;
      parameter.Assign(point.profile.ModelParams, AttributeValue(file, parameter.name));
    }
    CheckRunnable(point.profile);
    const ModelParamsRecord derived = ModelParamsOf(point.profile);
    for (const ParameterSpec& parameter : ModelParameters()) {
      if (parameter.role != ParameterRole::Derived) continue;
      if (parameter.ValueIn(derived) != AttributeValue(file, parameter.name)) {
        throw DataFileError(std::string("attribute ") + parameter.name +
                            " is not what the other parameters give");
      }
    }

    const std::optional<Precision> precision = PrecisionNamed(ReadText(file, "precision"));
    if (!precision) throw DataFileError("attribute precision is neither exact nor double");
    point.precision = *precision;
    const std::string fields = ReadText(file, "fields");
    if (fields != "all" && fields != "probability") {
      throw DataFileError("attribute fields is neither all nor probability");
    }
    point.fields = fields == "all" ? DataFields::All : DataFields::Probability;
    const double every = AttributeValue(file, "every");
    if (!(every >= 1 && every <= std::numeric_limits<int32_t>::max()) ||
        every != static_cast<int32_t>(every)) {
      throw DataFileError("attribute every is not a whole number of 1 or more");
    }
    point.every = static_cast<int32_t>(every);

    const int32_t N = derived.N;
    const int32_t startSite = point.checkpoint.where.startSite;
    point.checkpoint = ReadCheckpoint(file, N);
    point.checkpoint.where.startSite = startSite;
    const Checkpoint& checkpoint = point.checkpoint;
    if (checkpoint.where.steps > std::max(derived.Nt - 1, 0)) {
      throw DataFileError("dataset checkpoint: it is after the run's last step");
    }
    const hsize_t rows = RowsOfColumns(file, point.fields, N);
    if (rows < static_cast<hsize_t>(checkpoint.rows + (checkpoint.pendingRow ? 1 : 0))) {
      throw DataFileError("dataset checkpoint: it counts more rows than the file holds");
    }
  } catch (const DataFileError& problem) {
    Refuse(path, std::string("the file is damaged: ") + problem.what());
  } catch (const H5::Exception& problem) {
    Refuse(path, "cannot read it: " + Hdf5Reason(problem));
  }
  return point;
}
