// Self-trapping, the physics the simulator is for, in both arithmetics.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;

/// |b_n|^2 of every site after a complete chainsim71 run.
std::vector<double> FinalProbabilities(const std::string& precision) {
  TempFolder folder;
  const ProcessResult run = RunProcess({Chainsim, "run", "chainsim71", "--precision", precision,
                                        "--quiet", "--state-out", folder.File("state")});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<double> state = ReadStateFile(folder.File("state"));
  std::vector<double> probability;
  for (size_t n = 0; n + 3 < state.size(); n += 4) {
    probability.push_back(state[n] * state[n] + state[n + 1] * state[n + 1]);
  }
  return probability;
}

/// The sites higher than both neighbours (a missing one counts as 0) and
/// above a tenth of the highest.
std::vector<size_t> Peaks(const std::vector<double>& p) {
  const double highest = *std::max_element(p.begin(), p.end());
  std::vector<size_t> peaks;
  for (size_t n = 0; n < p.size(); ++n) {
    const double left = n > 0 ? p[n - 1] : 0.0;
    const double right = n + 1 < p.size() ? p[n + 1] : 0.0;
    if (p[n] > left && p[n] > right && p[n] > highest / 10) peaks.push_back(n);
  }
  return peaks;
}

}  // namespace

TEST(Polaron, AFlatStartEndsInOnePolaronAtTheSameSiteInBothArithmetics) {
  const std::vector<double> exact = FinalProbabilities("exact");
  const std::vector<double> twin = FinalProbabilities("double");
  ASSERT_EQ(exact.size(), 71u);
  ASSERT_EQ(twin.size(), 71u);
  const std::vector<size_t> peaks = Peaks(exact);
  ASSERT_EQ(peaks.size(), 1u) << "one polaron";
  EXPECT_EQ(Peaks(twin), peaks);
  EXPECT_EQ(std::max_element(twin.begin(), twin.end()) - twin.begin(),
            std::max_element(exact.begin(), exact.end()) - exact.begin());
  // Self-trapped: a flat start (1/71 a site) ends with most of it on a few sites.
  EXPECT_GT(exact[peaks[0]], 0.2);
}
