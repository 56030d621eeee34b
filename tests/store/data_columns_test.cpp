// The manual's table of what a data file holds is the layout table's: the
// same datasets with the same shapes, every root attribute and every
// attribute of the checkpoint.
#include "store/data_columns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "store/checkpoint.h"

namespace {

/// The rows of the manual's table of run.h5, split into their cells.
std::vector<std::vector<std::string>> ManualTable() {
  // CHAINSIM_DATA_FILES_PAGE is a path macro from the build. If the file cannot be opened, getline
  // fails at once and no rows come back.
  std::ifstream page(CHAINSIM_DATA_FILES_PAGE);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool inTable = false;
  while (std::getline(page, line)) {
    // The rows start only after the header line beginning "| in `run.h5`". The first line not
    // starting with "|" ends the table, and the separator row is skipped.
    if (line.starts_with("| in `run.h5`")) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (!line.starts_with("|")) break;
    if (line.starts_with("|---")) continue;
    std::vector<std::string> cells;
    // Each cell runs up to the next " |" and loses its leading spaces. For example, "| `a` | 1 |"
    // gives "`a`" and "1". Text after the last " |" is dropped.
    for (size_t at = 1; at < line.size();) {
      const size_t end = line.find(" |", at);
      if (end == std::string::npos) break;
      std::string cell = line.substr(at, end - at);
      cell.erase(0, cell.find_first_not_of(' '));
      cells.push_back(cell);
      at = end + 2;
    }
    rows.push_back(cells);
  }
  return rows;
}

/// The names in backticks in a cell.
std::set<std::string> Named(const std::string& cell) {
  // Only names made of letters, digits and underscores match, so a backticked name with a dot or a
  // slash is not taken.
  const std::regex name("`([A-Za-z_0-9]+)`");
  std::set<std::string> names;
  for (std::sregex_iterator it(cell.begin(), cell.end(), name), end; it != end; ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// With a null owner it takes the root's attributes. Otherwise it takes those of the dataset so
// named. Dataset entries and the description attribute never count.
std::set<std::string> AttributesOf(const char* owner) {
  std::set<std::string> names;
  for (const LayoutEntry& entry : DataFileLayoutTable()) {
    const bool ownedHere = owner == nullptr
                               ? entry.owner == nullptr
                               : entry.owner != nullptr && std::string(entry.owner) == owner;
    if (!entry.dataset && ownedHere && std::string(entry.name) != DescriptionAttribute) {
      names.insert(entry.name);
    }
  }
  return names;
}

/// The names of `some` that `all` lacks, one string.
std::string Lacking(const std::set<std::string>& all, const std::set<std::string>& some) {
  // Each missing name is followed by a space, so an empty result means every name of `some` is in
  // `all`.
  std::string lacking;
  for (const std::string& name : some) {
    if (!all.contains(name)) lacking += name + " ";
  }
  return lacking;
}

}  // namespace

TEST(DataLayout, TheManualsTableNamesEveryDatasetOfTheLayoutWithItsShapeAndNoOther) {
  std::set<std::string> shown, layout;
  for (const std::vector<std::string>& row : ManualTable()) {
    ASSERT_GE(row.size(), 2u);
    // The attributes row lists the root's attributes, not datasets, so its names take no part in
    // the dataset check.
    if (row[0].find("attributes") != std::string::npos) continue;
    for (const std::string& name : Named(row[0])) {
      shown.insert(name);
      const LayoutEntry* entry = FindDataset(name.c_str());
      // A name the layout lacks still stays in `shown`, so the set comparison below fails for it.
      if (entry == nullptr) continue;
      // The manual's shape is the second cell's text before its first comma.
      EXPECT_EQ(row[1].substr(0, row[1].find(',')), ShapeText(entry->shape)) << name;
    }
  }
  for (const LayoutEntry& entry : DataFileLayoutTable()) {
    if (entry.dataset) layout.insert(entry.name);
  }
  EXPECT_EQ(shown, layout);
}

TEST(DataLayout, TheManualsTableNamesEveryAttributeOfTheRootAndOfTheCheckpoint) {
  std::set<std::string> root, checkpoint;
  for (const std::vector<std::string>& row : ManualTable()) {
    ASSERT_GE(row.size(), 3u);
    if (row[0].find("attributes") != std::string::npos) root = Named(row[2]);
    if (Named(row[0]).contains(CheckpointDataset)) checkpoint = Named(row[2]);
  }
  // Only one way round: every attribute of the layout must be named in the manual, while extra
  // names in the manual pass.
  EXPECT_EQ(Lacking(root, AttributesOf(nullptr)), "");
  EXPECT_EQ(Lacking(checkpoint, AttributesOf(CheckpointDataset)), "");
  // The table itself: every attribute belongs to a dataset it lists.
  for (const LayoutEntry& entry : DataFileLayoutTable()) {
    if (entry.owner != nullptr) {
      EXPECT_NE(FindDataset(entry.owner), nullptr) << entry.name;
    }
  }
}

TEST(DataLayout, ShapesGiveTheExtentsOfAChainAndItsRows) {
  struct Case {
    ShapeRule shape;
    uint64_t first, second;
  } const cases[] = {
      {ShapeRule::Rows, 7, 0}, {ShapeRule::RowsBySites, 7, 71}, {ShapeRule::States, 284, 0}};
  for (const Case& c : cases) {
    uint64_t extents[2];
    // With 71 sites and 7 rows, a rank-one shape leaves the second extent 0, and States gives 284,
    // four times 71.
    ShapeExtents(c.shape, 71, 7, extents);
    EXPECT_EQ(extents[0], c.first);
    EXPECT_EQ(extents[1], c.second);
    EXPECT_EQ(ShapeRank(c.shape), c.second == 0 ? 1 : 2);
  }
}

TEST(DataColumns, FieldsChooseThePerSiteColumns) {
  std::set<std::string> probability, all;
  for (const DataColumn& column : ColumnsFor(DataFields::Probability)) {
    if (column.PerSite()) probability.insert(column.name);
  }
  for (const DataColumn& column : ColumnsFor(DataFields::All)) {
    if (column.PerSite()) all.insert(column.name);
  }
  EXPECT_EQ(probability, (std::set<std::string>{"probability"}));
  EXPECT_EQ(all, (std::set<std::string>{"probability", "re", "im", "displacement", "velocity"}));
  // All keeps every column; Probability keeps 4 + DiagnosticsCount, of which only one is per site.
  EXPECT_EQ(ColumnsFor(DataFields::All).size(), DataColumns().size());
  EXPECT_EQ(ColumnsFor(DataFields::Probability).size(), 4u + DiagnosticsCount);
}
