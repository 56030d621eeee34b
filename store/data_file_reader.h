#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model_params.h"
#include "store/data_columns.h"

/// A data file that cannot be read as one the batch runner wrote.
class DataFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a data file of the batch runner holds, as far as the pictures of a
/// run need it.
struct RunRecord {
  std::string profile;
  std::string initialScheme;
  std::string initial;            // the initial condition as --initial named it (attribute initial)
  std::string precision;          // "exact" or "double"; "exact" in files older than the attribute
  std::string end;                // how the run ended, "running" if it never said
  ModelParamsRecord ModelParams;  // every parameter of the parameter table
  std::vector<double> t;          // one per row
  std::vector<double> X;          // one per row
  std::vector<double> E;          // one per row
  std::vector<double> probability;  // rows x N, row by row
  // One per row each, or empty in files older than these datasets: the
  // participation number, the largest |b_n|^2 and the four energy terms.
  std::vector<double> P, peakProbability, E_hop, E_site, E_coup, E_osc;
  std::vector<double> displacement;  // rows x N, empty unless the file keeps every field
  // The diagnostics of each row, one vector per DiagnosticsNames entry.
  std::vector<std::vector<double>> diagnostics;
  std::vector<double> finalState;    // 4N, empty if the run never ended
  std::vector<double> initialState;  // 4N, the state the run started from; empty in older files
  double finalT = 0;                 // the time of finalState

  size_t Rows() const { return t.size(); }
};

/// Reads the file; throws DataFileError naming it and what is wrong. The
/// per-site rows read are those of `fields`: the probabilities alone, or
/// the displacements too (if the file keeps them). Every value read counts
/// against ReadBudgetBytes before any row is read.
RunRecord ReadRunRecord(const std::string& path, DataFields fields = DataFields::All);

/// Reads the file as ReadRunRecord does, every check included, but none of
/// its per-site rows: probability and displacement stay empty, and only the
/// values of one a row and the states count against ReadBudgetBytes. A
/// reader that needs the probabilities takes them a block of rows at a
/// time with ForEachProbabilityRow, so that a run of any length is read.
RunRecord ReadRunRecordWithoutSiteRows(const std::string& path);

/// Reads the file as ReadRunRecordWithoutSiteRows does, but of the columns
/// of one value a row only t and the diagnostics named (indices into
/// DiagnosticsNames; the others, X, E and the series named after the
/// diagnostics stay empty), and only they count against ReadBudgetBytes:
/// the viewer's replay, which needs those alone, then reads a file of some
/// millions of rows.
RunRecord ReadRunRecordTimesAnd(const std::string& path, const std::vector<int32_t>& diagnostics);

/// Hands every row of the file's probability dataset, N values, to
/// visit in order, reading a few chunks of rows at a time: what is held is
/// one block of rows (about ProbabilityBlockBytes), however long the run.
/// Throws DataFileError as ReadRunRecord does, and at the first value that
/// is not finite. A reader that read the row columns before, of a file a
/// run may still be writing, takes the first `rows` rows alone.
void ForEachProbabilityRow(const std::string& path,
                           const std::function<void(const double* row)>& visit,
                           uint64_t rows = UINT64_MAX);

/// The bytes of probabilities ForEachProbabilityRow reads at once: whole
/// chunks of rows, at least one row.
inline constexpr uint64_t ProbabilityBlockBytes = uint64_t{8} << 20;
