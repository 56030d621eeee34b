#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_layout.h"

/// Which per-site values a data file keeps at each kept refresh.
enum class DataFields { Probability, All };

/// The fields as files and options name them: "probability" or "all".
const char* FieldsName(DataFields fields);
/// The fields of that name, nullopt for another.
std::optional<DataFields> FieldsNamed(std::string_view name);
/// Every fields' name, in the order options list them.
std::vector<std::string> FieldsNames();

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
