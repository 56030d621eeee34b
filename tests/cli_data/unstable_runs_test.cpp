// Runs that cannot mean what their summary would say: one that makes no
// step is refused, one stopped before its first step reports the norm it
// has, and one whose norm decays says that it was unstable.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <filesystem>
#include <sstream>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;

/// The norm in the summary line "steps=... t=... norm=... end=...".
double SummaryNorm(const std::string& out) {
  const size_t at = out.rfind("norm=");
  EXPECT_NE(at, std::string::npos) << out;
  return at == std::string::npos ? -1 : std::stod(out.substr(at + 5));
}

bool HasRootAttribute(const std::string& path, const char* name) {
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  const bool has = H5Aexists(file, name) > 0;
  H5Fclose(file);
  return has;
}

}  // namespace

TEST(UnstableRuns, ARunThatWouldMakeNoStepIsRefused) {
  // The loop makes Nt - 1 steps, Nt = Max_t / h rounded down.
  const std::vector<std::vector<std::string>> refused = {
      {"--set", "Max_t=1", "--set", "h=1"},
      {"--set", "Max_t=1", "--set", "h=0.6"},
      {"--set", "h=1e308"},
  };
  for (const std::vector<std::string>& settings : refused) {
    SCOPED_TRACE(settings.back());
    TempFolder folder;
    std::vector<std::string> args = {Chainsim, "run", "chainsim71"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), {"--output", folder.File("run.h5")});
    const ProcessResult run = RunProcess(args);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.err.find("makes no step"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(folder.File("run.h5")));
  }
  // Two time steps in Max_t: one step made.
  const ProcessResult one =
      RunProcess({Chainsim, "run", "chainsim71", "--set", "Max_t=1", "--set", "h=0.5"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("steps=1 ", 0), 0u) << one.out;
}

TEST(UnstableRuns, ARunStoppedBeforeItsFirstStepReportsTheNormOfItsInitialState) {
  for (const std::string profile : {"chainsim71", "chainsim101"}) {
    SCOPED_TRACE(profile);
    TempFolder folder;
    const ProcessResult run =
        RunProcess({Chainsim, "run", profile, "--steps", "0", "--state-out", folder.File("state")});
    ASSERT_EQ(run.status, 0) << run.err;
    // The state file holds the initial state; its norm, summed in site
    // order from extended-precision products.
    const std::vector<double> state = ReadStateFile(folder.File("state"));
    double norm = 0;
    for (size_t n = 0; 4 * n < state.size(); ++n) {
      const long double re = state[4 * n], im = state[4 * n + 1];
      norm = static_cast<double>(static_cast<long double>(norm) +
                                 static_cast<double>(re * re + im * im));
    }
    EXPECT_NEAR(norm, 1.0, 1e-6);
    EXPECT_EQ(SummaryNorm(run.out), norm) << run.out;
  }
}

TEST(UnstableRuns, ADecayingNormGivesAWarningAndKeepsTheStatus) {
  const struct {
    const char* h;
    bool warned;
  } cases[] = {{"0.5", true}, {"0.01", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    TempFolder folder;
    const std::string data = folder.File("run.h5");
    const ProcessResult run = RunProcess({Chainsim, "run", "chainsim71", "--steps", "9000", "--set",
                                          std::string("h=") + c.h, "--output", data});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(HasRootAttribute(data, "warning"), c.warned);
    if (!c.warned) {
      EXPECT_EQ(run.err, "");
      EXPECT_GT(SummaryNorm(run.out), 0.5);
      continue;
    }
    EXPECT_LT(SummaryNorm(run.out), 0.5);
    EXPECT_EQ(run.err.rfind("chainsim: warning: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("norm"), std::string::npos) << run.err;
    EXPECT_EQ(run.err, "chainsim: warning: " + ReadTextAttribute(data, "warning") + "\n");
  }
}
