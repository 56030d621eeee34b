// The README's table of what a data file holds names exactly the datasets
// the writer makes, and the reader finds the ones it needs in the schema.
#include "store/data_columns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "core/diagnostics.h"
#include "store/checkpoint.h"

namespace {

/// The dataset names in backticks in the first column of the README's table
/// of run.h5, from its header row to the first line that is no table row.
std::set<std::string> ReadmeDatasets() {
  std::ifstream readme(CHAINSIM_README);
  std::set<std::string> names;
  std::string line;
  bool inTable = false;
  const std::regex name("`([A-Za-z_]+)`");
  while (std::getline(readme, line)) {
    if (line.starts_with("| in `run.h5`")) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (!line.starts_with("|")) break;
    const std::string first = line.substr(1, line.find('|', 1) - 1);
    if (first.find("attributes") != std::string::npos) continue;
    for (std::sregex_iterator it(first.begin(), first.end(), name), end; it != end; ++it) {
      names.insert((*it)[1]);
    }
  }
  return names;
}

}  // namespace

TEST(DataColumns, TheReadmeTableNamesEveryDatasetAndNoOther) {
  std::set<std::string> written = {FinalStateDataset, InitialStateDataset, CheckpointDataset,
                                   SiteEnergiesDataset};
  for (const DataColumn& column : DataColumns()) written.insert(column.name);
  EXPECT_EQ(ReadmeDatasets(), written);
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
  EXPECT_EQ(ColumnsFor(DataFields::All).size(), DataColumns().size());
  EXPECT_EQ(ColumnsFor(DataFields::Probability).size(), 4u + DiagnosticsCount);
}
