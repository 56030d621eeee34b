// The diagnostics: their formulas on a small chain worked by hand, and the
// energy as the equations of motion move it, in runs of the batch runner.
#include "cli/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/model_params.h"
#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"
#include "tests/support/reset_records.h"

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

TEST(Diagnostics, FollowTheirFormulasOnAChainWorkedByHand) {
  // Three sites, free ends: a wrap-around hop from site 2 to site 0 would add
  // 2 * eta * 0.6 * 0.2; the tilt delta * (n - 1) is -0.1, 0, 0.1.
  ResetRecordsForTesting();
  ModelParams.N = 3;
  ModelParams.eta = 0.5;
  ModelParams.wSquared = 2.0;
  ModelParams.kappaW2 = 0.25;
  ModelParams.delta = 0.1;
  for (int n = 0; n < 3; ++n) ModelParams.etaII[n] = 0.3;
  const double state[12] = {0.6, 0.0, 1.0,  0.5,    // |b_0|^2 = 0.36
                            0.3, 0.4, -2.0, 0.0,    // |b_1|^2 = 0.25
                            0.2, 0.6, 0.5,  -1.0};  // |b_2|^2 = 0.40

  const Diagnostics d = ComputeDiagnostics(state);
  EXPECT_NEAR(d.X, 1 * 0.36 + 2 * 0.25 + 3 * 0.40, 1e-15);
  EXPECT_NEAR(d.P, 1.01 * 1.01 / (0.36 * 0.36 + 0.25 * 0.25 + 0.40 * 0.40), 1e-14);
  EXPECT_NEAR(d.E_hop, 2 * 0.5 * ((0.6 * 0.3 + 0.0 * 0.4) + (0.3 * 0.2 + 0.4 * 0.6)), 1e-15);
  EXPECT_NEAR(d.E_site, 0.2 * 0.36 + 0.3 * 0.25 + 0.4 * 0.40, 1e-15);
  EXPECT_NEAR(d.E_coup, 0.25 * (1.0 * 0.36 - 2.0 * 0.25 + 0.5 * 0.40), 1e-15);
  EXPECT_NEAR(d.E_osc, 0.25 * ((0.125 + 1.0) + (0.0 + 4.0) + (0.5 + 0.25)), 1e-15);
  EXPECT_NEAR(d.E, d.E_hop + d.E_site + d.E_coup + d.E_osc, 1e-15);
  EXPECT_NEAR(d.E, 0.48 + 0.307 + 0.015 + 1.46875, 1e-14);

  const double empty[12] = {0, 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ComputeDiagnostics(empty).P, 0.0);
}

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
