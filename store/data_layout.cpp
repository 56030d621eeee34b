/*
 * Builds, once, the table of every attribute and dataset a data file can hold, and answers
 * questions about it. MakeTable appends the entries in a fixed order. First come the root's text
 * and integer attributes, with the parameters among them. Next come each row column of DataColumns
 * with its description attribute, then the state datasets, the site energies, and the two
 * checkpoints with their attributes. DataFileLayoutTable keeps that vector in a function-local
 * static, so every span and every pointer FindDataset returns stays valid for the rest of the
 * program. The shape helpers turn a ShapeRule, the run's N and its rows into dimensions and chunk
 * sizes.
 */
#include "store/data_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "profiles/parameter_table.h"
#include "store/data_columns.h"

namespace {

// Compares as string_view, so the text must match, not the pointer; being constexpr, it lets the
// check below run at compile time.
constexpr bool IsDiagnostic(std::string_view name) {
  return std::find(std::begin(DiagnosticsNames), std::end(DiagnosticsNames), name) !=
         std::end(DiagnosticsNames);
}
// Each column a reader names as a diagnostic must be an entry of DiagnosticsNames; renaming one
// side without the other stops the build.
static_assert(IsDiagnostic(CentreColumn) && IsDiagnostic(ParticipationColumn) &&
              IsDiagnostic(EnergyColumn) && IsDiagnostic(PeakProbabilityColumn) &&
              IsDiagnostic(MsdColumn));

// Every entry is built here with allFieldsOnly false; only the column loop in MakeTable changes
// it, after the call.
LayoutEntry Entry(const char* name, const char* owner, bool dataset, LayoutType type,
                  ShapeRule shape, bool always, std::string meaning) {
  LayoutEntry entry;
  entry.name = name;
  entry.owner = owner;
  entry.dataset = dataset;
  entry.type = type;
  entry.shape = shape;
  entry.allFieldsOnly = false;
  entry.always = always;
  entry.meaning = std::move(meaning);
  return entry;
}

LayoutEntry RootText(const char* name, bool always, const char* meaning) {
  return Entry(name, nullptr, false, LayoutType::Text, ShapeRule::Single, always, meaning);
}

LayoutEntry RootInteger(const char* name, bool always, const char* meaning) {
  return Entry(name, nullptr, false, LayoutType::Int32, ShapeRule::Single, always, meaning);
}

/// A dataset of one state with its description and, for all but the
/// checkpoint, its time.
void AddState(std::vector<LayoutEntry>& table, const char* name, bool always, const char* meaning) {
  // The row rule of a state is appended to the given meaning, so every state dataset's description
  // spells out how its 4N values are ordered.
  table.push_back(Entry(name, nullptr, true, LayoutType::Real, ShapeRule::States, always,
                        std::string(meaning) + ", row 4n + c: Re b_n, Im b_n, u_n, V_n"));
  table.push_back(Entry(DescriptionAttribute, name, false, LayoutType::Text, ShapeRule::Single,
                        always, "what the dataset holds"));
}

/// A checkpoint's dataset and the attributes that say where the run stood.
void AddCheckpoint(std::vector<LayoutEntry>& table, const char* name, bool always,
                   const char* meaning) {
  AddState(table, name, always, meaning);
  // The lambda captures name and always, so each attribute below belongs to this checkpoint
  // dataset and is required exactly when the dataset is.
  const auto attribute = [&](const char* attribute, LayoutType type, const char* what) {
    table.push_back(Entry(attribute, name, false, type, ShapeRule::Single, always, what));
  };
  attribute(CheckpointSteps, LayoutType::Int64, "the steps made to reach the state");
  attribute(CheckpointTime, LayoutType::Real, "the time of the state");
  attribute(CheckpointNorm, LayoutType::Real, "the norm the last step gave the state");
  attribute(CheckpointRows, LayoutType::Int64, "the kept rows up to the state");
  attribute(CheckpointRefreshes, LayoutType::Int64, "the refreshes up to it, kept or not");
  attribute(CheckpointPendingRow, LayoutType::Int32,
            "1 if the row after `rows` holds a refresh that was not kept");
  attribute(CheckpointDigest, LayoutType::Digest,
            "16 hex digits of a hash of the checkpoint and the root's settings it depends on");
}

std::vector<LayoutEntry> MakeTable() {
  std::vector<LayoutEntry> table;
  table.push_back(RootText(ProfileAttribute, true, "the program profile the run started from"));
  // Parameters keep the parameter table's order; an integer parameter is stored as Int32, every
  // other one as Real.
  for (const ParameterSpec& parameter : ModelParameters()) {
    table.push_back(parameter.IsInteger()
                        ? RootInteger(parameter.name, true, "a parameter of the run")
                        : Entry(parameter.name, nullptr, false, LayoutType::Real, ShapeRule::Single,
                                true, "a parameter of the run"));
  }
  table.push_back(RootText(InitialSchemeParameter, true, "the initial scheme of the profile"));
  table.push_back(RootText(InitialAttribute, true, "the initial condition as --initial named it"));
  table.push_back(RootText(InitialShaAttribute, false, "the SHA-256 of a state: file"));
  table.push_back(
      RootText(PrecisionAttribute, false, "exact or double; a file without it is exact"));
  table.push_back(RootText(VersionAttribute, true, "the version of chainsim that wrote the file"));
  table.push_back(RootText(FieldsAttribute, true, "probability or all: the per-site rows kept"));
  table.push_back(RootInteger(EveryAttribute, true, "one refresh in every `every` is kept"));
  table.push_back(
      RootText(EndAttribute, true, "running, then completed, cut-off, stopped or failed"));
  table.push_back(RootInteger(StepsAttribute, false, "the steps made, once the run has ended"));
  table.push_back(RootText(WarningAttribute, false, "a warning about the run"));
  table.push_back(RootText(ErrorAttribute, false, "why a failed run failed"));
  table.push_back(RootInteger(ResumptionsAttribute, false, "how often the run was continued"));
  table.push_back(RootText(ResumedAtAttribute, false, "when it was last continued (UTC)"));

  // Each column is followed at once by its description attribute; the step column is stored as
  // Int64, every other column as Real, and a per-site column is rows x N.
  for (const DataColumn& column : DataColumns()) {
    LayoutEntry entry = Entry(
        column.name, nullptr, true,
        column.source == ColumnSource::Step ? LayoutType::Int64 : LayoutType::Real,
        column.PerSite() ? ShapeRule::RowsBySites : ShapeRule::Rows, true, column.description);
    entry.allFieldsOnly = column.allFieldsOnly;
    // The always passed to Entry above is overridden here: a column written only with --fields all
    // is not in every file, and its description copies both flags.
    entry.always = !column.allFieldsOnly;
    table.push_back(entry);
    LayoutEntry description = Entry(DescriptionAttribute, column.name, false, LayoutType::Text,
                                    ShapeRule::Single, entry.always, "what the dataset holds");
    description.allFieldsOnly = column.allFieldsOnly;
    table.push_back(description);
  }

  // Unlike the checkpoints, the final and initial states get a time attribute, added after
  // AddState; the final state and its time are not in every file.
  AddState(table, FinalStateDataset, false, "the state after the last step");
  table.push_back(Entry(StateTimeAttribute, FinalStateDataset, false, LayoutType::Real,
                        ShapeRule::Single, false, "the time of the state"));
  AddState(table, InitialStateDataset, true, "the state the run started from");
  table.push_back(Entry(StateTimeAttribute, InitialStateDataset, false, LayoutType::Real,
                        ShapeRule::Single, true, "the time of the state"));
  table.push_back(Entry(SiteEnergiesDataset, nullptr, true, LayoutType::Real, ShapeRule::Sites,
                        false, "the on-site energy of each site the run used"));
  table.push_back(Entry(DescriptionAttribute, SiteEnergiesDataset, false, LayoutType::Text,
                        ShapeRule::Single, false, "what the dataset holds"));
  AddCheckpoint(table, CheckpointDataset, true, "the state the run can be continued from");
  // Files written before the spare lack it.
  AddCheckpoint(table, CheckpointSpareDataset, false,
                "a second copy of the checkpoint, written before it at every flush");
  return table;
}

}  // namespace

// Built on the first call only; later calls return a span over the same vector.
std::span<const LayoutEntry> DataFileLayoutTable() {
  static const std::vector<LayoutEntry> table = MakeTable();
  return table;
}

// A linear search over dataset entries alone. For "t" it finds the time column, never the state
// time attribute of that name, whose entry is not a dataset. Returns nullptr when nothing matches.
const LayoutEntry* FindDataset(const char* name) {
  for (const LayoutEntry& entry : DataFileLayoutTable()) {
    if (entry.dataset && std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

int ShapeRank(ShapeRule shape) { return shape == ShapeRule::RowsBySites ? 2 : 1; }

// extents[1] is zeroed first, so the rank-1 rules leave it 0. Example: N = 100 and rows = 50 give
// {50, 100} for RowsBySites, {400, 0} for States and {100, 0} for Sites.
void ShapeExtents(ShapeRule shape, uint64_t N, uint64_t rows, uint64_t extents[2]) {
  extents[1] = 0;
  switch (shape) {
    case ShapeRule::Single:
      extents[0] = 1;
      break;
    case ShapeRule::Rows:
      extents[0] = rows;
      break;
    case ShapeRule::RowsBySites:
      extents[0] = rows;
      extents[1] = N;
      break;
    case ShapeRule::States:
      extents[0] = 4 * N;
      break;
    case ShapeRule::Sites:
      extents[0] = N;
      break;
  }
}

const char* ShapeText(ShapeRule shape) {
  switch (shape) {
    case ShapeRule::Single:
      return "";
    case ShapeRule::Rows:
      return "rows";
    case ShapeRule::RowsBySites:
      return "rows × N";
    case ShapeRule::States:
      return "4N";
    case ShapeRule::Sites:
      return "N";
  }
  // Reached only for a value outside the enum's five.
  return "";
}

// A row of width values takes 8 * width bytes, so a chunk aims at 64 KiB. Example: width 64 gives
// 65536 / 512 = 128 rows. Width 2 would give 4096 and is clamped to 1024. Width 8192 gives 1, and
// wider rows, whose quotient is 0, are raised to 1.
hsize_t RowsPerChunk(hsize_t width) {
  return width == 1 ? 1024 : std::clamp<hsize_t>(65536 / (8 * width), 1, 1024);
}

// Example: width 1 with keptRows 10 gives 10 rows a chunk, and keptRows 0 still gives 1, the least
// a chunk holds.
hsize_t RowsPerChunk(hsize_t width, hsize_t keptRows) {
  return std::clamp<hsize_t>(keptRows, 1, RowsPerChunk(width));
}
