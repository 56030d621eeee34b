// Rows written in chunks of any shape read back as they were written, a
// block of rows or one row at a time; rows beyond the end are refused.
#include "store/chunked_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "store/data_file_reader.h"
#include "tests/support/process.h"

TEST(ChunkedRows, EveryShapeReadsBackWhatWasWritten) {
  constexpr uint64_t Sites = 37, Rows = 23;
  const struct {
    uint64_t rows, sites;
  } shapes[] = {{1, Sites}, {1, 8}, {5, 16}, {Rows + 4, Sites}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.rows) + "x" + std::to_string(shape.sites));
    TempFolder folder;
    const std::string path = folder.File("rows.h5");
    std::vector<double> written(Rows * Sites);
    for (size_t i = 0; i < written.size(); ++i) written[i] = 1.0 / static_cast<double>(i + 3);
    {
      ChunkedRows file = ChunkedRows::Create(path, Sites, shape.rows, shape.sites);
      for (uint64_t r = 0; r < Rows; ++r) file.Append(written.data() + r * Sites);
    }
    const ChunkedRows file = ChunkedRows::Open(path);
    ASSERT_EQ(file.Rows(), Rows);
    std::vector<double> read(Rows * Sites);
    file.Read(0, 9, read.data());
    file.Read(9, Rows - 9, read.data() + 9 * Sites);
    EXPECT_EQ(read, written);
    std::vector<double> row(Sites);
    file.Read(Rows - 1, 1, row.data());
    EXPECT_EQ(row, std::vector<double>(written.end() - Sites, written.end()));
    EXPECT_THROW(file.Read(Rows - 1, 2, read.data()), DataFileError);
    EXPECT_THROW(file.Read(Rows + 1, 0, read.data()), DataFileError);
  }
}
