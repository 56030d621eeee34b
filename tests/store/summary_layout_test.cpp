// The summary the writer forms holds what its layout table says and nothing
// else: every dataset and attribute is an entry of the table, of the
// entry's type and shape, and every entry a summary always has is there.
#include "store/summary_layout.h"

#include <gtest/gtest.h>
#include <hdf5.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/summary_file.h"
#include "tests/support/process.h"

namespace {

/// An ensemble's summary over two axes, 2 x 3 points, with every optional
/// part the writer has: the grid, an initial condition, the standard errors.
SweepSummary TwoAxisEnsemble() {
  SweepSummary summary;
  summary.names = {"N", "kappa"};
  summary.axes = {{51, 71}, {0.5, 1.0, 2.0}};
  summary.logAxes = {0, 1};
  summary.profile = "chainsim71";
  summary.precision = "double";
  summary.initial = "site:10";
  summary.averagedOver = "seed";
  for (int64_t point = 0; point < 6; ++point) {
    PointSummary row;
    row.point = point;
    row.values = {summary.axes[0][point / 3], summary.axes[1][point % 3]};
    row.end = point == 4 ? "failed" : "completed";
    row.reason = point == 4 ? "the run failed" : "";
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = 0.5 + point;
    summary.points.push_back(row);
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = 0.125;
    summary.standardErrors.push_back(row);
  }
  return summary;
}

/// The summary.h5 the writer forms, at path.
void WriteSummary(const std::string& path, const SweepSummary& summary) {
  const std::string image = SummaryFileImage(path, summary);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(image.data(), 1, image.size(), out);
  std::fclose(out);
}

/// What the file holds of one object or attribute.
struct Found {
  bool dataset;
  H5T_class_t type;
  std::vector<hsize_t> extents;  // empty: a single value
};

/// The table's name for a path: a varied parameter's name as NAME, a
/// column's as COLUMN.
std::string Pattern(const std::string& path) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos) return path;
  const std::string group = path.substr(0, slash);
  const bool byColumn = group == SummaryGridGroup || group == StandardErrorGroup;
  return group + (byColumn ? "/COLUMN" : "/NAME");
}

herr_t NoteAttribute(hid_t object, const char* name, const H5A_info_t*, void* data) {
  auto& found = *static_cast<std::map<std::string, Found>*>(data);
  const hid_t attribute = H5Aopen(object, name, H5P_DEFAULT);
  const hid_t type = H5Aget_type(attribute);
  const hid_t space = H5Aget_space(attribute);
  std::vector<hsize_t> extents(H5Sget_simple_extent_ndims(space));
  H5Sget_simple_extent_dims(space, extents.data(), nullptr);
  char owner[256] = "";
  H5Iget_name(object, owner, sizeof owner);
  found[std::string(owner) + "@" + name] = {false, H5Tget_class(type), extents};
  H5Sclose(space);
  H5Tclose(type);
  H5Aclose(attribute);
  return 0;
}

herr_t NoteObject(hid_t file, const char* path, const H5O_info_t* info, void* data) {
  auto& found = *static_cast<std::map<std::string, Found>*>(data);
  const hid_t object = H5Oopen(file, path, H5P_DEFAULT);
  H5Aiterate2(object, H5_INDEX_NAME, H5_ITER_NATIVE, nullptr, NoteAttribute, data);
  if (info->type == H5O_TYPE_DATASET) {
    const hid_t type = H5Dget_type(object);
    const hid_t space = H5Dget_space(object);
    std::vector<hsize_t> extents(H5Sget_simple_extent_ndims(space));
    H5Sget_simple_extent_dims(space, extents.data(), nullptr);
    found[path] = {true, H5Tget_class(type), extents};
    H5Sclose(space);
    H5Tclose(type);
  }
  H5Oclose(object);
  return 0;
}

/// Every dataset by its path and every attribute as OWNER@NAME ("/@NAME"
/// for the root's).
std::map<std::string, Found> Contents(const std::string& path) {
  std::map<std::string, Found> found;
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  EXPECT_GE(file, 0);
  H5Ovisit(file, H5_INDEX_NAME, H5_ITER_NATIVE, NoteObject, &found);
  H5Fclose(file);
  return found;
}

/// The entry of the table for what was found; nullptr if none.
const SummaryEntry* EntryFor(const std::vector<SummaryEntry>& table, const std::string& key,
                             bool dataset) {
  const size_t at = key.find('@');
  std::string name = dataset ? Pattern(key) : key.substr(at + 1);
  std::string owner = dataset ? "" : key.substr(1, at - 1);  // without the leading slash
  if (!owner.empty()) owner = Pattern(owner);
  for (const SummaryEntry& entry : table) {
    if (entry.dataset != dataset) continue;
    const std::string entryOwner = entry.owner == nullptr ? "" : entry.owner;
    if (entryOwner != owner) continue;
    if (entry.name == name) return &entry;
  }
  // A parameter every point shares, an attribute of the grid.
  if (!dataset && owner == SummaryGridGroup) return EntryFor(table, "/grid@NAME", false);
  return nullptr;
}

TEST(SummaryLayout, TheWrittenSummaryHoldsTheTablesEntriesOfTheirTypesAndShapes) {
  const SweepSummary summary = TwoAxisEnsemble();
  TempFolder folder;
  const std::string path = folder.File("summary.h5");
  WriteSummary(path, summary);

  const std::map<std::string, Found> contents = Contents(path);
  const std::vector<SummaryEntry> table = SummaryLayoutTable();
  std::set<const SummaryEntry*> seen;
  for (const auto& [key, found] : contents) {
    SCOPED_TRACE(key);
    const SummaryEntry* entry = EntryFor(table, key, found.dataset);
    ASSERT_NE(entry, nullptr) << "not in the summary's layout";
    seen.insert(entry);
    const bool whole = entry->type == LayoutType::Int64 || entry->type == LayoutType::Int32;
    if (entry->type == LayoutType::Text) {
      EXPECT_EQ(found.type, H5T_STRING);
    } else if (whole) {
      EXPECT_EQ(found.type, H5T_INTEGER);
    } else {
      // Reals, or integers where the column or the parameter is whole.
      EXPECT_TRUE(found.type == H5T_FLOAT || found.type == H5T_INTEGER);
    }
    switch (entry->shape) {
      case SummaryShape::Single:
        EXPECT_TRUE(found.extents.empty());
        break;
      case SummaryShape::Points:
        EXPECT_EQ(found.extents, std::vector<hsize_t>{6});
        break;
      case SummaryShape::Axis:
        EXPECT_EQ(found.extents, std::vector<hsize_t>{key == "axes/N" ? hsize_t{2} : hsize_t{3}});
        break;
      case SummaryShape::Grid:
        EXPECT_EQ(found.extents, (std::vector<hsize_t>{2, 3}));
        break;
    }
  }
  for (const SummaryEntry& entry : table) {
    // This summary has every part there is but a version's absence.
    EXPECT_TRUE(seen.contains(&entry)) << entry.name << " is never written";
  }
  // Each column once a point, once a standard error and once in the grid.
  for (const SummaryColumn& column : SummaryColumns) {
    for (const std::string& where :
         {std::string(), std::string("standard_error/"), std::string("grid/")}) {
      EXPECT_TRUE(contents.contains(where + column.name)) << where + column.name;
    }
  }
}

TEST(SummaryLayout, WhatIsWrittenReadsBack) {
  const SweepSummary written = TwoAxisEnsemble();
  TempFolder folder;
  const std::string path = folder.File("summary.h5");
  WriteSummary(path, written);
  const SweepSummary read = ReadSweepSummary(path);
  EXPECT_EQ(read.names, written.names);
  EXPECT_EQ(read.axes, written.axes);
  EXPECT_EQ(read.logAxes, written.logAxes);
  EXPECT_EQ(read.initial, written.initial);
  EXPECT_EQ(read.averagedOver, written.averagedOver);
  EXPECT_EQ(read.version, CHAINSIM_VERSION);
  ASSERT_EQ(read.points.size(), written.points.size());
  ASSERT_EQ(read.standardErrors.size(), written.standardErrors.size());
  for (size_t row = 0; row < read.points.size(); ++row) {
    EXPECT_EQ(read.points[row].end, written.points[row].end);
    EXPECT_EQ(read.points[row].values, written.points[row].values);
    for (const SummaryColumn& column : SummaryColumns) {
      EXPECT_EQ(read.points[row].*column.field, written.points[row].*column.field) << column.name;
      EXPECT_EQ(read.standardErrors[row].*column.field, written.standardErrors[row].*column.field)
          << column.name;
    }
  }
}

}  // namespace
