// Runs of the batch runner from other initial conditions: a state written
// by one run continues in another, and what cannot start a run is refused.
#include <gtest/gtest.h>

#include <fstream>

#include "store/sha256.h"
#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

// CHAINSIM_BIN is a compile-time macro holding the runner's path; each test starts it as a
// separate process and checks only its exit status, messages and files.
const std::string Chainsim = CHAINSIM_BIN;

}  // namespace

TEST(InitialOption, AStateFromAnotherRunContinuesItBitForBit) {
  // 500 steps, then 500 from their state, end where 1000 steps in one run
  // end; from a state file and from a data file's final state alike.
  TempFolder folder;
  // The first half writes its end both as a raw state file and as a data file, so each of the two
  // can then serve as the source of the second half.
  ASSERT_EQ(RunProcess({Chainsim, "run", "chainsim71", "--steps", "500", "--state-out",
                        folder.File("half.state"), "--output", folder.File("half.h5"), "--quiet"})
                .status,
            0);
  // The state a single 1000-step run ends in is kept beside the tests, so byte equality with it
  // shows that splitting the run at 500 changed nothing.
  const std::string reference =
      ReadFile(std::string(CHAINSIM_REFERENCE_DIR) + "/chainsim71.1000.state");
  // Both sources go through the same run and checks, and SCOPED_TRACE tags any failure with the
  // source that was used.
  for (const std::string& source : {folder.File("half.state"), folder.File("half.h5")}) {
    SCOPED_TRACE(source);
    const ProcessResult second = RunProcess(
        {Chainsim, "run", "chainsim71", "--steps", "500", "--initial", "state:" + source,
         "--state-out", folder.File("end.state"), "--output", folder.File("end.h5"), "--quiet"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(ReadFile(folder.File("end.state")), reference);
    // The data file keeps the --initial argument as given, plus a SHA-256 hex digest of the source
    // file's bytes, which ties the run to the exact state it started from.
    EXPECT_EQ(ReadTextAttribute(folder.File("end.h5"), "initial"), "state:" + source);
    EXPECT_EQ(ReadTextAttribute(folder.File("end.h5"), "initialSha256"),
              Sha256Hex(ReadFile(source)));
  }
}

TEST(InitialOption, NamesItsConditionInTheDataFile) {
  TempFolder folder;
  struct Case {
    std::string initial;
    std::string attribute;
    std::string scheme;
  };
  // An empty initial means the option is left out, and the file then names FlatReal. Site and
  // gaussian starts keep their argument as the condition but FlatReal as the scheme.
  const Case cases[] = {{"", "FlatReal", "FlatReal"},
                        {"StaggeredPhase", "StaggeredPhase", "StaggeredPhase"},
                        {"site:35", "site:35", "FlatReal"},
                        {"gaussian:35:4:0.5", "gaussian:35:4:0.5", "FlatReal"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {Chainsim, "run",      "chainsim71",          "--steps",
                                     "10",     "--output", folder.File("run.h5"), "--quiet"};
    if (!c.initial.empty()) args.insert(args.end(), {"--initial", c.initial});
    const ProcessResult run = RunProcess(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadTextAttribute(folder.File("run.h5"), "initial"), c.attribute);
    EXPECT_EQ(ReadTextAttribute(folder.File("run.h5"), "initialScheme"), c.scheme);
  }
}

TEST(InitialOption, RefusesWhatCannotStartTheRunBeforeAnyFileIsMade) {
  TempFolder folder;
  std::ofstream(folder.File("text")) << "not a state\n";
  ASSERT_EQ(RunProcess({Chainsim, "run", "chainsim101", "--steps", "1", "--state-out",
                        folder.File("other.state"), "--quiet"})
                .status,
            0);
  // Site indices must lie in 0..70, so 71 is one past the end. Gaussian specs need three numeric
  // fields, and a zero second field, an infinite third or a first field far beyond the chain is
  // refused. The state cases cover a missing path, a text file, a state from chainsim101, and no
  // path at all.
  const std::string bad[] = {"site:-1",
                             "site:71",
                             "site:x",
                             "site:",
                             "gaussian:1:2",
                             "gaussian:a:1:1",
                             "gaussian:30:0:1",
                             "gaussian:30:1:inf",
                             "gaussian:1e9:1:0",
                             "state:" + folder.File("missing"),
                             "state:" + folder.File("text"),
                             "state:" + folder.File("other.state"),
                             "Flat",
                             "state:"};
  for (const std::string& initial : bad) {
    const ProcessResult run = RunProcess(
        {Chainsim, "run", "chainsim71", "--initial", initial, "--output", folder.File("out.h5")});
    // Status 2 is the usage-error exit. The message must name the option, and no output file may
    // exist, so every check has to run before the data file is created.
    EXPECT_EQ(run.status, 2) << initial;
    EXPECT_NE(run.err.find("--initial"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(folder.File("out.h5"))) << initial;
  }
}
