/*
 * Builds, at compile time, one table of the datasets a data file grows by a row: eight fixed
 * columns, then one per diagnostics field. ColumnsFor filters that table by the chosen fields, and
 * the fields' names convert to and from text.
 */
#include "store/data_columns.h"

#include <array>

#include "core/diagnostics.h"

namespace {

using enum ColumnSource;

constexpr std::array<DataColumn, 8 + DiagnosticsCount> MakeColumns() {
  std::array<DataColumn, 8 + DiagnosticsCount> columns = {{
      {StepColumn, Step, 0, false, "index of the step after which the refresh came"},
      {TimeColumn, Time, 0, false, "simulated time t of the refresh"},
      {NormColumn, Norm, 0, false, "the norm, sum of |b_n|^2"},
      {ProbabilityColumn, Probability, 0, false, "|b_n|^2 per site n = 0 .. N-1"},
      {"re", Component, 0, true, "Re b_n per site"},
      {"im", Component, 1, true, "Im b_n per site"},
      {"displacement", Component, 2, true, "displacement u_n per site"},
      {"velocity", Component, 3, true, "velocity V_n per site"},
  }};
  for (int32_t i = 0; i < DiagnosticsCount; ++i) {
    // Diagnostic i takes slot 8 + i, so the diagnostics keep their own order behind the eight
    // fixed columns.
    columns[8 + i] = {DiagnosticsNames[i], Diagnostic, i, false, DiagnosticsDescriptions[i]};
  }
  return columns;
}

constexpr auto Columns = MakeColumns();

}  // namespace

std::span<const DataColumn> DataColumns() { return Columns; }

const char* FieldsName(DataFields fields) {
  // Any value other than All reads as "probability".
  return fields == DataFields::All ? "all" : "probability";
}

namespace {

// FieldsNamed searches, and FieldsNames lists, in this order.
constexpr DataFields EveryFields[] = {DataFields::Probability, DataFields::All};

}  // namespace

std::optional<DataFields> FieldsNamed(std::string_view name) {
  for (DataFields fields : EveryFields) {
    if (name == FieldsName(fields)) return fields;
  }
  return std::nullopt;
}

std::vector<std::string> FieldsNames() {
  std::vector<std::string> names;
  for (DataFields fields : EveryFields) names.emplace_back(FieldsName(fields));
  return names;
}

std::vector<DataColumn> ColumnsFor(DataFields fields) {
  std::vector<DataColumn> columns;
  for (const DataColumn& column : Columns) {
    // With Probability, re, im, displacement and velocity drop out; with All every column stays,
    // in table order.
    if (!column.allFieldsOnly || fields == DataFields::All) columns.push_back(column);
  }
  return columns;
}
