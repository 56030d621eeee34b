// sweep collect --average-over seed: an ensemble of bath runs over seeds,
// its means and standard errors against the points' own summary.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sweep/sweep_summary.h"
#include "tests/support/process.h"

namespace {

// The path of the chainsim binary under test, given when the test is compiled.
const std::string Chainsim = CHAINSIM_BIN;

/// A CSV file as fields by header name, one map per row.
struct Csv {
  // The fields of the first line.
  std::vector<std::string> header;
  // The fields of every later line, in file order.
  std::vector<std::vector<std::string>> rows;

  // A row shorter than the header yields an empty field for the missing columns. A name not in the
  // header fails the test and also yields an empty field.
  std::string At(size_t row, const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i < rows[row].size() ? rows[row][i] : "";
    }
    ADD_FAILURE() << "no column " << name;
    return "";
  }
};

// The first line becomes the header and each later line a row, split at commas with no quoting.
Csv ReadCsv(const std::string& path) {
  Csv csv;
  std::istringstream text(ReadFile(path));
  std::string line;
  for (bool first = true; std::getline(text, line); first = false) {
    std::vector<std::string> fields;
    std::istringstream of(line);
    std::string field;
    while (std::getline(of, field, ',')) fields.push_back(field);
    // getline produces no field after a final comma, so one is added. This way "a,b," gives three
    // fields, the same count as a header of three.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    (first ? csv.header : csv.rows.emplace_back()) = fields;
  }
  return csv;
}

}  // namespace

// The plan gives 2 temperatures times 5 seeds, which makes 10 points. Averaging over seed should
// then leave one ensemble row for each temperature.
TEST(Ensemble, AveragesEverySummaryQuantityOverTheSeedsOfEachOtherPoint) {
  TempFolder folder;
  const std::string grid = folder.File("grid");
  const ProcessResult plan = RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary",
                                         "temperature=0.02,0.2", "--vary", "seed=1:5:5", "--set",
                                         "Max_t=20", "--set", "refreshEvery=200", "--out", grid});
  ASSERT_EQ(plan.status, 0) << plan.err;
  const ProcessResult run = RunProcess({Chainsim, "sweep", "run", grid, "-j", "2"});
  ASSERT_EQ(run.status, 0) << run.err;

  const ProcessResult unvaried =
      RunProcess({Chainsim, "sweep", "collect", grid, "--average-over", "eta"});
  // eta is not one of the varied axes, so the collect is refused with exit status 2.
  EXPECT_EQ(unvaried.status, 2);
  EXPECT_NE(unvaried.err.find("does not vary"), std::string::npos) << unvaried.err;

  const ProcessResult collect =
      RunProcess({Chainsim, "sweep", "collect", grid, "--average-over", "seed"});
  ASSERT_TRUE(collect.status == 0) << collect.err;
  const Csv points = ReadCsv(grid + "/summary.csv");
  const Csv ensemble = ReadCsv(grid + "/ensemble.csv");
  // There is one summary row per point: 2 temperatures x 5 seeds.
  ASSERT_EQ(points.rows.size(), 10u);
  ASSERT_EQ(ensemble.rows.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("temperature " + ensemble.At(k, "temperature"));
    EXPECT_EQ(ensemble.At(k, "runs"), "5");
    for (const std::string quantity : {"P", "E", "X", "msd", "diffusion"}) {
      double sum = 0, squares = 0;
      // The points are expected in plan order, so rows 5k to 5k+4 hold temperature k's seeds. The
      // check below confirms this grouping.
      for (size_t i = 5 * k; i < 5 * k + 5; ++i) {
        EXPECT_EQ(points.At(i, "temperature"), ensemble.At(k, "temperature"));
        sum += std::stod(points.At(i, quantity));
      }
      const double mean = sum / 5;
      for (size_t i = 5 * k; i < 5 * k + 5; ++i) {
        squares += std::pow(std::stod(points.At(i, quantity)) - mean, 2);
      }
      // The standard error is the sample variance (squares over n - 1 = 4) divided by n = 5, under
      // a square root. For values 1 to 5 the mean is 3 and squares is 10, which gives sqrt(10 / 4
      // / 5) ≈ 0.707.
      const double error = std::sqrt(squares / 4 / 5);
      // The mean must agree to a relative 1e-12, which allows only for a different order of
      // summation.
      EXPECT_NEAR(std::stod(ensemble.At(k, quantity + "_mean")), mean, 1e-12 * std::abs(mean));
      EXPECT_NEAR(std::stod(ensemble.At(k, quantity + "_standard_error")), error,
                  1e-9 * error + 1e-300);
      EXPECT_GT(error, 0.0) << "the seeds give different runs";
    }
  }
  // The hotter bath moves the oscillators more: its energy is the larger.
  EXPECT_GT(std::stod(ensemble.At(1, "E_mean")), std::stod(ensemble.At(0, "E_mean")));
  // The averaged summary is written into its own ensemble folder next to the points.
  EXPECT_TRUE(FileExists(grid + "/ensemble/summary.h5"));
}

// The means' summary.h5, which the ensemble's pictures and a paper's
// scripts read, describes the runs as they were: their start and
// arithmetic, the remaining axis with its log spacing, and no single value
// of the parameter averaged over.
TEST(Ensemble, TheMeansSummaryCarriesWhatTheRunsHadLessTheParameterAveragedOver) {
  TempFolder folder;
  const std::string grid = folder.File("grid");
  // Three disorder values on a log axis times three seeds. The ensemble should keep only the
  // disorder axis.
  const ProcessResult plan =
      RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "disorder=0.5:8:3:log",
                  "--vary", "seed=1:3:3", "--set", "kappa=0", "--set", "Max_t=2", "--set",
                  "refreshEvery=100", "--initial", "site:10", "--out", grid});
  ASSERT_EQ(plan.status, 0) << plan.err;
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "run", grid, "-j", "2"}).status, 0);
  const ProcessResult collect =
      RunProcess({Chainsim, "sweep", "collect", grid, "--average-over", "seed"});
  ASSERT_EQ(collect.status, 0) << collect.err;

  const SweepSummary points = ReadSweepSummary(grid + "/summary.h5");
  const SweepSummary means = ReadSweepSummary(grid + "/ensemble/summary.h5");
  // The start, arithmetic, profile, version and shared settings must be the same in the points'
  // summary and in the means' summary.
  for (const SweepSummary* summary : {&points, &means}) {
    EXPECT_EQ(summary->initial, "site:10");
    EXPECT_EQ(summary->precision, "double");
    EXPECT_EQ(summary->profile, "chainsim71");
    EXPECT_EQ(summary->version, CHAINSIM_VERSION);
    EXPECT_NE(std::find(summary->shared.begin(), summary->shared.end(), "kappa = 0"),
              summary->shared.end());
    for (const std::string& shared : summary->shared) {
      // rfind with position 0 is a test for a prefix: no shared entry may name seed or disorder,
      // since both were varied.
      EXPECT_NE(shared.rfind("seed ", 0), 0u) << "seed varied: no one value is shared";
      EXPECT_NE(shared.rfind("disorder ", 0), 0u);
    }
  }
  ASSERT_EQ(means.names, (std::vector<std::string>{"disorder"}));
  // One flag per remaining axis: disorder's log spacing survives the averaging.
  EXPECT_EQ(means.logAxes, (std::vector<char>{1}));
  EXPECT_EQ(means.averagedOver, "seed");
  EXPECT_EQ(points.averagedOver, "");
  // The points' flags follow the order in which the axes were varied: disorder (log), then seed.
  EXPECT_EQ(points.logAxes, (std::vector<char>{1, 0}));

  // A summary collected before the version was kept still reads whole.
  H5::H5File(grid + "/summary.h5", H5F_ACC_RDWR).removeAttr("version");
  const SweepSummary older = ReadSweepSummary(grid + "/summary.h5");
  EXPECT_EQ(older.version, "");
  EXPECT_EQ(older.names, points.names);
  EXPECT_EQ(older.shared, points.shared);
  ASSERT_EQ(older.points.size(), points.points.size());
  // The per-point values and P must read the same with or without the version attribute.
  for (size_t i = 0; i < older.points.size(); ++i) {
    EXPECT_EQ(older.points[i].values, points.points[i].values);
    EXPECT_EQ(older.points[i].P, points.points[i].P);
  }
}
