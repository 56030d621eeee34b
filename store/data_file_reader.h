#pragma once

#include <cstdint>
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
