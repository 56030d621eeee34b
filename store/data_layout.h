#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <span>
#include <string>

/// The data file's layout: every dataset and attribute a batch run writes,
/// each named once here, with its stored type, the rule of its shape and
/// its meaning. The writer, the checks, the readers, the checkpoint and
/// the manual's table (docs/data-files.md) go by this table, as the parameter table is for
/// parameters.

// The root's attributes besides the parameters (the parameter table names
// those, and the initial scheme as InitialSchemeParameter).
inline constexpr const char* ProfileAttribute = "profile";
inline constexpr const char* InitialAttribute = "initial";
inline constexpr const char* InitialShaAttribute = "initialSha256";
inline constexpr const char* PrecisionAttribute = "precision";
inline constexpr const char* VersionAttribute = "version";
inline constexpr const char* FieldsAttribute = "fields";
inline constexpr const char* EveryAttribute = "every";
inline constexpr const char* EndAttribute = "end";
inline constexpr const char* StepsAttribute = "steps";
inline constexpr const char* WarningAttribute = "warning";
inline constexpr const char* ErrorAttribute = "error";
inline constexpr const char* ResumptionsAttribute = "resumptions";
inline constexpr const char* ResumedAtAttribute = "resumedAt";

// The row datasets a reader names (DataColumns lists them all).
inline constexpr const char* StepColumn = "step";
inline constexpr const char* TimeColumn = "t";
inline constexpr const char* NormColumn = "norm";
inline constexpr const char* ProbabilityColumn = "probability";
inline constexpr const char* CentreColumn = "X";
inline constexpr const char* ParticipationColumn = "P";
inline constexpr const char* EnergyColumn = "E";
inline constexpr const char* PeakProbabilityColumn = "peak_probability";
inline constexpr const char* MsdColumn = "msd";
inline constexpr const char* DisplacementColumn = "displacement";

// The datasets of one state each, 4N values, row 4n + c.
inline constexpr const char* FinalStateDataset = "final_state";
inline constexpr const char* InitialStateDataset = "initial_state";
inline constexpr const char* CheckpointDataset = "checkpoint";
// A second copy of the checkpoint, written before it at every flush, so that
// a run killed while one copy is rewritten still has the other whole.
inline constexpr const char* CheckpointSpareDataset = "checkpoint_spare";

// The on-site energies the run used, N values: etaII0 with its disorder, or
// those given with --site-energies.
inline constexpr const char* SiteEnergiesDataset = "site_energies";

// Attributes of datasets.
inline constexpr const char* DescriptionAttribute = "description";
inline constexpr const char* StateTimeAttribute = "t";  // of final_state and initial_state

// The checkpoint's attributes (and its spare's): where the run stood at its state.
inline constexpr const char* CheckpointSteps = "steps";
inline constexpr const char* CheckpointTime = "t";
inline constexpr const char* CheckpointNorm = "norm";
inline constexpr const char* CheckpointRows = "rows";
inline constexpr const char* CheckpointRefreshes = "refreshes";
inline constexpr const char* CheckpointPendingRow = "pendingRow";
inline constexpr const char* CheckpointDigest = "digest";

/// How a value is stored.
enum class LayoutType { Text, Int32, Int64, Real, Digest };

/// The shape of a dataset or attribute, in the chain's N and the file's rows.
enum class ShapeRule {
  Single,       // one value (an attribute)
  Rows,         // one value per kept refresh
  RowsBySites,  // rows x N
  States,       // 4N: a whole state, row 4n + c
  Sites,        // N: one value per site
};

/// One entry of the layout.
struct LayoutEntry {
  const char* name;
  /// nullptr for a dataset or an attribute of the root, else the dataset
  /// the attribute belongs to.
  const char* owner;
  bool dataset;
  LayoutType type;
  ShapeRule shape;
  bool allFieldsOnly;  // written only with --fields all
  bool always;         // every data file has it (else: when the run needs it)
  std::string meaning;
};

/// Every entry, the root's attributes first (the parameters among them, in
/// the parameter table's order), then each dataset with its attributes.
std::span<const LayoutEntry> DataFileLayoutTable();

/// The dataset's entry; nullptr for a name that is no dataset.
const LayoutEntry* FindDataset(const char* name);

/// The number of values of each dimension a dataset of this rule has.
/// Rows as 0 where the dataset grows and the count is not yet known.
int ShapeRank(ShapeRule shape);
void ShapeExtents(ShapeRule shape, uint64_t N, uint64_t rows, uint64_t extents[2]);

/// The shape rule as the manual's table writes it.
const char* ShapeText(ShapeRule shape);

/// Rows per chunk of a row dataset of `width` values per row: 1024 rows of
/// one value, else about 64 KiB a chunk so that rewriting the open chunk at
/// a flush stays cheap. A chunk always holds whole rows: a row of a long
/// chain (8192 sites or more) is a chunk of its own, which the viewer's
/// reading of one row takes in one read and a reading of every row in
/// blocks of whole chunks passes without cutting one. Chunks of a block of
/// sites (at most 1 MiB) read no faster, and chunks of several rows by a
/// block of sites are rewritten in part at every row (bench/README.md,
/// "Replaying a big file").
hsize_t RowsPerChunk(hsize_t width);
/// The same for a run that keeps `keptRows` rows: no more rows than that,
/// so that a short run (a sweep's point) takes no room for rows it never
/// writes; a run continued beyond them adds chunks.
hsize_t RowsPerChunk(hsize_t width, hsize_t keptRows);
