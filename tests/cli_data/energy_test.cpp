// The energy as the equations of motion move it, in runs of the batch runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;

/// E at every refresh of a run of the batch runner with these settings.
std::vector<double> EnergyOfRun(const std::string& profile,
                                const std::vector<std::string>& options) {
  TempFolder folder;
  std::vector<std::string> args = {
      Chainsim, "run", profile, "--records", folder.File("records.csv"), "--diagnostics"};
  args.insert(args.end(), options.begin(), options.end());
  const ProcessResult run = RunProcess(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadRecordsTable(folder.File("records.csv")).Column("E");
}

/// The largest relative departure of E from its value at the first refresh.
double RelativeDrift(const std::vector<double>& energy) {
  double drift = 0;
  for (double e : energy) drift = std::max(drift, std::abs(e - energy.at(0)) / std::abs(energy[0]));
  return drift;
}

}  // namespace

TEST(Diagnostics, EnergyIsConservedWithoutDampingAndItsDriftShrinksWithTheStep) {
  // t = 20 of chainsim171's model without damping, at h and at h / 2, with the
  // refreshes at the same times.
  const std::vector<double> coarse =
      EnergyOfRun("chainsim171", {"--set", "wPrime=0", "--steps", "2000"});
  const std::vector<double> fine = EnergyOfRun(
      "chainsim171",
      {"--set", "wPrime=0", "--set", "h=0.005", "--set", "refreshEvery=200", "--steps", "4000"});
  ASSERT_EQ(coarse.size(), 19u);
  ASSERT_EQ(fine.size(), 19u);
  const double coarseDrift = RelativeDrift(coarse);
  const double fineDrift = RelativeDrift(fine);
  EXPECT_LT(coarseDrift, 2e-8);
  EXPECT_GT(coarseDrift, 0.0);
  EXPECT_GE(coarseDrift / fineDrift, 10.0) << coarseDrift << " " << fineDrift;
}

TEST(Diagnostics, EnergyNeverGrowsWithDamping) {
  // The strongly damped models (wPrime = 1). In chainsim101's, with wPrime =
  // 0.006, the first refreshes, while every V_n is still near 0, lose less
  // than the step's own error adds (4e-10 of E at h = 0.01, 7e-12 at h / 2).
  for (const std::string profile : {"chainsim171", "chainsim71"}) {
    SCOPED_TRACE(profile);
    const std::vector<double> energy = EnergyOfRun(profile, {"--steps", "3000"});
    ASSERT_GT(energy.size(), 20u);
    for (size_t i = 1; i < energy.size(); ++i) {
      EXPECT_LE(energy[i] - energy[i - 1], 1e-12 * std::abs(energy[i - 1])) << "refresh " << i;
    }
    EXPECT_LT(energy.back(), energy.front());
  }
}
