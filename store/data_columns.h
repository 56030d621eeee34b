#pragma once

#include <cstdint>
#include <span>
#include <vector>

/// Which per-site values a data file keeps at each kept refresh.
enum class DataFields { Probability, All };

/// Where the values of one column of a row come from.
enum class ColumnSource { Step, Time, Norm, Probability, Component, Diagnostic };

/// One dataset of a data file that grows by a row per kept refresh.
struct DataColumn {
  const char* name;
  ColumnSource source;
  int32_t index;       // the component (0 Re, 1 Im, 2 u, 3 V) or the diagnostics field
  bool allFieldsOnly;  // kept only with --fields all
  const char* description;

  /// One value per site (a rows x N dataset) rather than one per row.
  bool PerSite() const {
    return source == ColumnSource::Probability || source == ColumnSource::Component;
  }
};

/// Every row dataset a data file can have, in the order the file makes them.
std::span<const DataColumn> DataColumns();

/// The columns a file with these fields has.
std::vector<DataColumn> ColumnsFor(DataFields fields);

/// The name of the dataset of the final state, which is no row dataset.
inline constexpr const char* FinalStateDataset = "final_state";

/// The name of the dataset of the state the run started from (4N values,
/// row 4n + c, with the attribute t), written when a run starts and kept
/// when it is continued.
inline constexpr const char* InitialStateDataset = "initial_state";

/// The name of the dataset of the on-site energies the run used (N values):
/// etaII0 with its disorder, or those given with --site-energies.
inline constexpr const char* SiteEnergiesDataset = "site_energies";
