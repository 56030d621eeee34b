/*
 * Builds the table that describes each dataset and attribute a summary.h5 may hold. Each entry
 * gives a name, the owning object, whether it is a dataset, its value type, its shape, whether it
 * is always present and its meaning. An owner of nullptr marks an object at the root or a dataset
 * named by its own path. NAME and COLUMN in a name stand for each varied parameter or each column.
 * SummaryShapeText gives the text shown for a shape.
 */
#include "store/summary_layout.h"

#include <vector>

#include "profiles/parameter_table.h"

namespace {

SummaryEntry Entry(std::string name, const char* owner, bool dataset, LayoutType type,
                   SummaryShape shape, bool always, std::string meaning) {
  // The arguments go into SummaryEntry in its member order, with the name and meaning moved in.
  return SummaryEntry{std::move(name), owner, dataset, type, shape, always, std::move(meaning)};
}

// Joins a group and a name with a slash, as the summary writer does.
std::string In(const char* group, const char* name) { return std::string(group) + "/" + name; }

std::vector<SummaryEntry> MakeTable() {
  std::vector<SummaryEntry> table;
  // Root attributes: no owner, text type, a single value each.
  const auto rootText = [&](const char* name, bool always, const char* meaning) {
    table.push_back(
        Entry(name, nullptr, false, LayoutType::Text, SummaryShape::Single, always, meaning));
  };
  rootText(SummaryVariedAttribute, true, "the varied parameters' names, separated by commas");
  rootText(VersionAttribute, false, "the version of chainsim that collected the summary");

  // One entry per summary column, each holding one value per point and always present.
  for (const SummaryColumn& column : SummaryColumns) {
    table.push_back(Entry(column.name, nullptr, true, LayoutType::Real, SummaryShape::Points, true,
                          "the point's value of the column, NaN for a gap"));
  }
  table.push_back(Entry(SummaryEndDataset, nullptr, true, LayoutType::Text, SummaryShape::Points,
                        true,
                        "how the point's run ended: completed, cut-off, failed, missing or "
                        "damaged"));
  table.push_back(Entry(SummaryReasonDataset, nullptr, true, LayoutType::Text, SummaryShape::Points,
                        true, "why a point is a gap; empty for the others"));
  // NAME is a placeholder for each varied parameter's name.
  table.push_back(Entry(In(SummaryVariedGroup, "NAME"), nullptr, true, LayoutType::Real,
                        SummaryShape::Points, true, "the point's value of the varied parameter"));
  // This group is marked as not always present; it holds one dataset per column where an ensemble
  // gives standard errors.
  table.push_back(Entry(In(StandardErrorGroup, "COLUMN"), nullptr, true, LayoutType::Real,
                        SummaryShape::Points, false,
                        "an ensemble's standard error of the column's mean at the point"));

  // The grid, where a parameter is varied: integers where the column or the
  // axis holds whole numbers.
  table.push_back(Entry(In(SummaryAxesGroup, "NAME"), nullptr, true, LayoutType::Real,
                        SummaryShape::Axis, false,
                        "the values the varied parameter takes, in plan order (integers for "
                        "an integer parameter)"));
  table.push_back(Entry(AxisScaleAttribute, "axes/NAME", false, LayoutType::Text,
                        SummaryShape::Single, false, "log or linear: how the values are spaced"));
  table.push_back(Entry(In(SummaryGridGroup, "COLUMN"), nullptr, true, LayoutType::Real,
                        SummaryShape::Grid, false,
                        "the column shaped as the grid (integers for a whole-number column)"));
  table.push_back(Entry(GridGapAttribute, "grid/COLUMN", false, LayoutType::Int64,
                        SummaryShape::Single, false, "-1: a gap in a whole-number column"));
  // Text attributes of the grid group, none of them always present.
  const auto gridText = [&](const char* name, bool always, const char* meaning) {
    table.push_back(Entry(name, SummaryGridGroup, false, LayoutType::Text, SummaryShape::Single,
                          always, meaning));
  };
  gridText(ProfileAttribute, false, "the program profile the points started from");
  gridText(PrecisionAttribute, false, "the points' arithmetic, exact or double");
  gridText(InitialAttribute, false, "the sweep's --initial, where it gave one");
  gridText(AveragedOverAttribute, false, "the varied parameter an ensemble's means are over");
  gridText(InitialSchemeParameter, false, "the initial scheme, unless it is varied");
  // NAME stands for each parameter that every point shares, stored on the grid group.
  table.push_back(Entry("NAME", SummaryGridGroup, false, LayoutType::Real, SummaryShape::Single,
                        false,
                        "a parameter every point shares (an integer for an integer parameter)"));
  return table;
}

}  // namespace

// A new table is built on each call and returned by value.
std::vector<SummaryEntry> SummaryLayoutTable() { return MakeTable(); }

const char* SummaryShapeText(SummaryShape shape) {
  switch (shape) {
    case SummaryShape::Single:
      // A single value has no shape text.
      return "";
    case SummaryShape::Points:
      return "points";
    case SummaryShape::Axis:
      return "values of NAME";
    case SummaryShape::Grid:
      return "one axis a varied parameter";
  }
  // Reached only for a value outside the enumerators.
  return "";
}
