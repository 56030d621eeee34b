// A data file replayed by the row: its series and map read once up front,
// each row read when it is shown, against the file read whole; and what
// the rows' reader refuses.
#include "viewer/replay_file.h"

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "profiles/run_settings.h"
#include "service/run_service.h"
#include "store/data_columns.h"
#include "store/data_file_reader.h"
#include "tests/support/process.h"

namespace {

/// A run of chainsim71 in double arithmetic into `data`, with the settings.
void RunInto(const std::string& data, const std::vector<std::string>& settings, DataFields fields) {
  RunRequest request;
  request.profile = *FindProfile("chainsim71");
  for (const std::string& setting : settings) ApplySetting(request.profile, setting);
  request.precision = Precision::Double;
  request.output = data;
  request.fields = fields;
  ASSERT_EQ(ExecuteRun(request).end, RunEnd::Completed);
}

/// Row `row` of the file read whole, as the window showed it when it held
/// the whole file.
ViewFrame WholeFrame(const RunRecord& whole, size_t row) {
  const size_t sites = static_cast<size_t>(whole.ModelParams.N);
  const auto slice = [&](const std::vector<double>& values) {
    if (values.empty()) return std::vector<double>();
    const auto from = values.begin() + static_cast<std::ptrdiff_t>(row * sites);
    return std::vector<double>(from, from + static_cast<std::ptrdiff_t>(sites));
  };
  ViewFrame frame;
  frame.t = whole.t[row];
  frame.probability = slice(whole.probability);
  frame.displacement = slice(whole.displacement);
  for (double p : frame.probability) frame.norm += p;
  for (int32_t i = 0; i < TimeSeriesCount; ++i) {
    const std::vector<double>& values = whole.diagnostics[TimeSeriesField[i]];
    frame.series[i] = values.empty() ? NAN : values[row];
  }
  if (row + 1 == whole.Rows()) frame.state = whole.finalState;
  return frame;
}

/// Whether two doubles have the same bits (a NaN of a missing series too).
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

struct ReplayCase {
  const char* name;
  std::vector<std::string> settings;  // none: the reference file below
  DataFields fields;
};

TEST(ReplayFile, ShowsEveryRowSeriesAndMapAsTheFileReadWholeBitForBit) {
  const ReplayCase cases[] = {
      // A refresh at every step: more rows than the map keeps, so that it
      // folds them.
      {"more rows than the map keeps", {"Max_t=45", "refreshEvery=1"}, DataFields::Probability},
      {"more sites than the map keeps, every field",
       {"N=3000", "Max_t=3", "refreshEvery=1"},
       DataFields::All},
      {"a file an older build wrote", {}, DataFields::Probability},
  };
  for (const ReplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::string data = folder.File("run.h5");
    if (c.settings.empty()) {
      data = CHAINSIM_REFERENCE_DIR "/chainsim71.double.6001.stopped-by-an-older-build.h5";
    } else {
      RunInto(data, c.settings, c.fields);
    }
    const RunRecord whole = ReadRunRecord(data);
    ReplayFile replay(data);
    ASSERT_EQ(replay.Rows(), whole.Rows());
    ASSERT_GT(whole.Rows(), 0u);
    FrameHistory expected;
    for (size_t row = 0; row < whole.Rows(); ++row) {
      const ViewFrame want = WholeFrame(whole, row);
      expected.Append(want);
      const ViewFrame shown = replay.FrameAt(row);
      ASSERT_EQ(shown.step, static_cast<int32_t>(row));
      ASSERT_TRUE(SameBits(shown.t, want.t)) << "row " << row;
      ASSERT_TRUE(SameBits(shown.norm, want.norm)) << "row " << row;
      ASSERT_EQ(shown.probability, want.probability) << "row " << row;
      ASSERT_EQ(shown.displacement, want.displacement) << "row " << row;
      ASSERT_EQ(shown.state, want.state) << "row " << row;
      for (int32_t i = 0; i < TimeSeriesCount; ++i) {
        ASSERT_TRUE(SameBits(shown.series[i], want.series[i])) << "row " << row << " series " << i;
      }
    }
    const FrameHistory& history = replay.History();
    ExpectSameBits(history.Times(), expected.Times());
    for (int32_t i = 0; i < TimeSeriesCount; ++i) {
      ExpectSameBits(history.Series(static_cast<TimeSeries>(i)),
                     expected.Series(static_cast<TimeSeries>(i)));
    }
    EXPECT_EQ(history.MapSites(), expected.MapSites());
    ExpectSameBits(history.MapTimes(), expected.MapTimes());
    ASSERT_EQ(history.MapRows().size(), expected.MapRows().size());
    for (size_t row = 0; row < expected.MapRows().size(); ++row) {
      ExpectSameBits(history.MapRows()[row], expected.MapRows()[row]);
    }
    EXPECT_LE(history.MapRows().size(), FrameHistory::MaxMapRows);
    EXPECT_LE(history.MapRows().front().size(), FrameHistory::MaxMapSites);
    // What the replay holds of the file is its times and final state: the
    // rows are read when shown.
    EXPECT_TRUE(replay.Record().probability.empty());
    EXPECT_TRUE(replay.Record().displacement.empty());
  }
}

/// Writes `value` over value `site` of row `row` of the dataset.
void Overwrite(const std::string& data, const char* dataset, hsize_t row, hsize_t site,
               double value) {
  H5::H5File file(data, H5F_ACC_RDWR);
  H5::DataSet set = file.openDataSet(dataset);
  H5::DataSpace space = set.getSpace();
  const hsize_t start[2] = {row, site};
  const hsize_t count[2] = {1, 1};
  space.selectHyperslab(H5S_SELECT_SET, count, start);
  set.write(&value, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, count), space);
}

TEST(ReplayFile, ARowItCannotReadIsAnErrorAndTheNextRowsAreStillRead) {
  // What the rows' reader refuses; its crash and its hang are those of
  // any contained server (contained_server_test).
  struct DamageCase {
    const char* name;
    void (*damage)(const std::string& data, const std::string& shorter);
    const char* said;
    bool otherRowsRead;  // whether the rows but the damaged one still read
  };
  const DamageCase cases[] = {
      {"a value that is not finite in a row",
       [](const std::string& data, const std::string&) {
         Overwrite(data, DisplacementColumn, 5, 7, NAN);
       },
       "dataset displacement is not finite", true},
      {"a probability below every finite value in a row",
       [](const std::string& data, const std::string&) {
         Overwrite(data, ProbabilityColumn, 5, 70, -INFINITY);
       },
       "dataset probability is not finite", true},
      {"a file with fewer rows in its place",
       [](const std::string& data, const std::string& shorter) {
         std::filesystem::copy_file(shorter, data,
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "changed since it was opened", false},
  };
  TempFolder folder;
  const std::string shorter = folder.File("shorter.h5");
  RunInto(shorter, {"Max_t=1", "refreshEvery=50"}, DataFields::All);
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = folder.File("run.h5");
    std::filesystem::remove(data);
    RunInto(data, {"Max_t=1", "refreshEvery=10"}, DataFields::All);
    ReplayFile replay(data);
    ASSERT_GT(replay.Rows(), 6u);
    c.damage(data, shorter);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        replay.FrameAt(5);
        ADD_FAILURE() << "row 5 was read";
      } catch (const DataFileError& error) {
        EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
      }
    }
    if (c.otherRowsRead) {
      EXPECT_EQ(replay.FrameAt(6).step, 6);
      EXPECT_EQ(replay.FrameAt(4).probability.size(), 71u);
    }
  }
}

}  // namespace
