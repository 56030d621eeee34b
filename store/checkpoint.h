#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/model_params.h"
#include "store/data_layout.h"

/// A point a run can be continued from, kept in its data file as the dataset
/// "checkpoint" (the state, 4N values, row 4n + c) with attributes that say
/// where the run stood, rewritten in place at every flush; and again as
/// "checkpoint_spare", rewritten at other instants, so that a kill never
/// finds both half written.
struct Checkpoint {
  /// The chain there; its start site is the run's, kept with the run's
  /// initial condition, not here.
  Snapshot where;
  int64_t rows = 0;       // rows of kept refreshes up to the state
  int64_t refreshes = 0;  // refreshes seen up to the state, kept or not
  /// The row after `rows` holds the latest refresh, one that was not kept:
  /// a run that ends with no later refresh keeps it as its last row.
  bool pendingRow = false;
  /// The root's settings a continuation depends on (CheckpointSettings):
  /// not stored in the checkpoint, but covered by its digest, so that an
  /// edited profile, arithmetic, parameter or `every` is found out.
  std::string settings;
  /// Read from the spare, as the checkpoint itself is damaged (torn by a
  /// kill): the next flush must rewrite the checkpoint before the spare.
  bool checkpointDamaged = false;
};

/// The settings text of a run for the digest: its profile, arithmetic,
/// fields, `every` and every parameter, each as the file holds it.
std::string CheckpointSettings(const std::string& profile, const std::string& precision,
                               const std::string& fields, double every,
                               const ModelParamsRecord& params);

/// A checkpoint's dataset (CheckpointDataset or CheckpointSpareDataset) in
/// a data file, for a chain of N sites.
H5::DataSet CreateCheckpoint(H5::H5File& file, const char* name, int32_t N);

/// Writes the checkpoint in place, with a 64-bit digest of all it holds, so that a
/// checkpoint half written or damaged since is found out.
void WriteCheckpoint(H5::DataSet& set, const Checkpoint& checkpoint);

/// A file of a checkpoint and its spare alone, for a chain of N sites,
/// written and flushed as a data file writes them: their cost apart from
/// a run's (bench/checkpoint_bench.cpp).
class CheckpointPairFile {
 public:
  CheckpointPairFile(const std::string& path, int32_t N);
  /// Writes one copy in place: the spare, or the checkpoint itself.
  void Write(bool spare, const Checkpoint& checkpoint);
  /// Flushes the file as a data file's flush does.
  void Flush();

 private:
  H5::H5File file_;
  H5::DataSet checkpoint_;
  H5::DataSet spare_;
};

/// Reads and checks the checkpoint of a data file of a chain of N sites
/// whose root holds `settings`: of its two copies the whole one, or the
/// later if both are. Throws DataFileError naming what is missing,
/// malformed, damaged or implausible for the run's step size h in the
/// checkpoint, when the spare cannot stand in for it.
Checkpoint ReadCheckpoint(const H5::H5File& file, int32_t N, const std::string& settings, double h,
                          int32_t every);
