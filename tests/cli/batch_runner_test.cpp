// The batch runner as a user runs it: a separate process, its files, its
// summary line and its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "core/precision.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"

namespace {

// Each test starts this binary as a separate process, as a user would, and checks only what it
// leaves behind: files, standard output, standard error and exit status.
const std::string Chainsim = CHAINSIM_BIN;

// One row of records.csv after its header. Only step, t and norm are kept, and rows are compared
// field by field.
struct Record {
  long step;
  double t;
  double norm;
};

// The header must be exactly "step,t,norm". Each later line is parsed by chaining strtol and
// strtod through one end pointer, and each field must stop at a comma, or at the line's end for
// the last one. For example, "12,0.5,1" gives step 12, t 0.5 and norm 1. A malformed line only
// records a non-fatal failure and is still appended, so the test goes on to report its other
// mismatches.
std::vector<Record> ReadRecords(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "step,t,norm") << path;
  std::vector<Record> records;
  while (std::getline(in, line)) {
    char* end = nullptr;
    Record r{};
    r.step = std::strtol(line.c_str(), &end, 10);
    EXPECT_EQ(*end, ',') << line;
    r.t = std::strtod(end + 1, &end);
    EXPECT_EQ(*end, ',') << line;
    r.norm = std::strtod(end + 1, &end);
    EXPECT_EQ(*end, '\0') << line;
    records.push_back(r);
  }
  return records;
}

// Splits text at newlines. A final newline adds no empty entry, so back() is the last line
// printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Both profiles are checked against files kept in CHAINSIM_REFERENCE_DIR. The state must match
// byte for byte. The records are compared after parsing, with exact equality on each double, so
// their printed form may differ as long as every value is the same.
TEST(BatchRunner, ReproducesTheReferenceStateBitForBitAndItsRefreshes) {
  for (const std::string profile : {"chainsim101", "chainsim71"}) {
    SCOPED_TRACE(profile);
    TempFolder folder;
    // For example, CHAINSIM_REFERENCE_DIR/chainsim71.1000.state and chainsim71.1000.records.csv.
    const std::string reference = std::string(CHAINSIM_REFERENCE_DIR) + "/" + profile + ".1000";
    ASSERT_TRUE(FileExists(reference + ".state") && FileExists(reference + ".records.csv"))
        << "no reference files " << reference << ".*; set CHAINSIM_REFERENCE_DIR";
    const ProcessResult run =
        RunProcess({Chainsim, "run", profile, "--steps", "1000", "--state-out",
                    folder.File("state"), "--records", folder.File("records.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(folder.File("state")), ReadFile(reference + ".state"));

    const std::vector<Record> ours = ReadRecords(folder.File("records.csv"));
    const std::vector<Record> theirs = ReadRecords(reference + ".records.csv");
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(ours[i].step, theirs[i].step);
      EXPECT_EQ(ours[i].t, theirs[i].t) << "refresh " << i;
      EXPECT_EQ(ours[i].norm, theirs[i].norm) << "refresh " << i;
    }
    // rfind with position 0 tests a prefix: the last line on standard output must begin
    // "steps=1000 t=".
    EXPECT_EQ(Lines(run.out).back().rfind("steps=1000 t=", 0), 0u) << run.out;
  }
}

#ifdef CHAINSIM_O0_BIN  // the unoptimised copy is built for the release pass
// The optimised and unoptimised binaries get the same arguments. Only the state file each writes
// differs, so any byte difference between the two files comes from the build.
TEST(BatchRunner, GivesTheSameBitsWithoutOptimisation) {
  TempFolder folder;
  const std::vector<std::string> args = {"run",   "chainsim101",    "--steps",    "300",
                                         "--set", "N=37",           "--set",      "delta=0.031",
                                         "--set", "etaII0=-0.2",    "--set",      "wPrime=0.5",
                                         "--set", "refreshEvery=7", "--state-out"};
  std::vector<std::string> release = {Chainsim};
  std::vector<std::string> unoptimised = {CHAINSIM_O0_BIN};
  for (const std::string& arg : args) {
    release.push_back(arg);
    unoptimised.push_back(arg);
  }
  release.push_back(folder.File("release"));
  unoptimised.push_back(folder.File("O0"));
  ASSERT_EQ(RunProcess(release).status, 0);
  ASSERT_EQ(RunProcess(unoptimised).status, 0);
  // At 4 lines a site, N=37 gives 148 lines. This guards against two empty or truncated files
  // comparing equal.
  EXPECT_EQ(Lines(ReadFile(folder.File("release"))).size(), 4u * 37);
  EXPECT_EQ(ReadFile(folder.File("release")), ReadFile(folder.File("O0")));
}
#endif

// chainsim101.double.1000.state was written by the double path itself, once
// it agreed with the exact path (tests/core/double_step_test.cpp):
//   chainsim run chainsim101 --precision double --steps 1000 --state-out FILE
// It guards the double path's bits against accidental change.
TEST(BatchRunner, DoublePrecisionGivesItsOwnReferenceStateOnEveryInstructionSet) {
  const std::string reference =
      ReadFile(std::string(CHAINSIM_REFERENCE_DIR) + "/chainsim101.double.1000.state");
  // The empty entry sets CHAINSIM_VECTOR_CODE to an empty value, so the binary picks the widest
  // code itself. Every code this processor reports is then forced in turn, and all of them must
  // give the same bytes.
  std::vector<std::string> codes = {""};  // the widest the processor has
  for (VectorCode code : AllVectorCodes) {
    if (HasVectorCode(code)) codes.push_back(VectorCodeName(code));
  }
  for (const std::string& code : codes) {
    SCOPED_TRACE(code.empty() ? "the widest code" : code);
    TempFolder folder;
    ChildProcess child({Chainsim, "run", "chainsim101", "--precision", "double", "--steps", "1000",
                        "--state-out", folder.File("state")},
                       {"CHAINSIM_VECTOR_CODE=" + code});
    ASSERT_EQ(child.Wait(), 0) << child.Stderr();
    EXPECT_EQ(ReadFile(folder.File("state")), reference);
    // The whole summary line is compared, so any change in the printed t, the norm, the end or the
    // precision fails here.
    EXPECT_EQ(Lines(child.Stdout()).back(),
              "steps=1000 t=9.9999999999998312 norm=0.9999999137443345 end=stopped "
              "precision=double");
  }
}

// The bath's two schemes each have their reference state, 1000 steps of
//   chainsim run chainsim71 --precision double --set temperature=0.05
//     --set seed=7 --steps 1000 --state-out FILE
// the first-order one written by the build before the second-order scheme
// was there (now --set bathScheme=first-order), the second-order one by the
// build that brought it. They guard the kicks' and half steps' bits.
TEST(BatchRunner, EachBathSchemeGivesItsOwnReferenceStateOnEveryInstructionSet) {
  // Each case adds its own settings after the common arguments. The second-order case adds none,
  // so it follows the default scheme.
  struct Case {
    const char* file;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"chainsim71.double.bath-first-order.1000.state", {"--set", "bathScheme=first-order"}},
      {"chainsim71.double.bath.1000.state", {}},
  };
  std::vector<std::string> codes = {""};  // the widest the processor has
  for (VectorCode code : AllVectorCodes) {
    if (HasVectorCode(code)) codes.push_back(VectorCodeName(code));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string reference = ReadFile(std::string(CHAINSIM_REFERENCE_DIR) + "/" + c.file);
    for (const std::string& code : codes) {
      SCOPED_TRACE(code.empty() ? "the widest code" : code);
      TempFolder folder;
      std::vector<std::string> args = {Chainsim,
                                       "run",
                                       "chainsim71",
                                       "--precision",
                                       "double",
                                       "--set",
                                       "temperature=0.05",
                                       "--set",
                                       "seed=7",
                                       "--steps",
                                       "1000",
                                       "--state-out",
                                       folder.File("state")};
      // These settings come after --state-out's file name.
      args.insert(args.end(), c.settings.begin(), c.settings.end());
      ChildProcess child(args, {"CHAINSIM_VECTOR_CODE=" + code});
      ASSERT_EQ(child.Wait(), 0) << child.Stderr();
      EXPECT_EQ(ReadFile(folder.File("state")), reference);
    }
  }
}

#ifdef CHAINSIM_O0_BIN  // the unoptimised copy is built for the release pass
// Three configurations run through both builds. Both the state and the records must be identical.
TEST(BatchRunner, DoublePrecisionGivesTheSameBitsWithoutOptimisation) {
  // A tilted free chain, a ring long enough for the single pass over its
  // halos, and a disordered chain in a bath.
  struct Case {
    const char* name;
    int32_t N;
    std::vector<std::string> settings;
  };
  const Case cases[] = {
      {"free", 37, {"delta=0.031", "etaII0=-0.2"}},
      {"ring", 301, {"ends=periodic", "etaII0=-0.2"}},
      {"bath", 37, {"temperature=0.2", "disorder=1", "seed=11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::vector<std::string> args = {"run",         "chainsim101",
                                     "--precision", "double",
                                     "--steps",     "300",
                                     "--set",       "wPrime=0.5",
                                     "--set",       "refreshEvery=7",
                                     "--set",       "N=" + std::to_string(c.N)};
    // Each setting becomes its own "--set" pair, for example "--set ends=periodic".
    for (const std::string& setting : c.settings) args.insert(args.end(), {"--set", setting});
    args.push_back("--records");
    std::vector<std::string> release = {Chainsim};
    std::vector<std::string> unoptimised = {CHAINSIM_O0_BIN};
    for (const std::string& arg : args) {
      release.push_back(arg);
      unoptimised.push_back(arg);
    }
    // This file name follows the "--records" pushed above, and --state-out comes after it.
    release.insert(release.end(),
                   {folder.File("release.csv"), "--state-out", folder.File("release")});
    unoptimised.insert(unoptimised.end(),
                       {folder.File("O0.csv"), "--state-out", folder.File("O0")});
    ASSERT_EQ(RunProcess(release).status, 0);
    ASSERT_EQ(RunProcess(unoptimised).status, 0);
    // For the ring, 4 × 301 = 1204 lines.
    EXPECT_EQ(Lines(ReadFile(folder.File("release"))).size(), 4u * c.N);
    EXPECT_EQ(ReadFile(folder.File("release")), ReadFile(folder.File("O0")));
    EXPECT_EQ(ReadFile(folder.File("release.csv")), ReadFile(folder.File("O0.csv")));
  }
}
#endif

TEST(BatchRunner, RefusesAVectorCodeItCannotRun) {
  // These two names are refused on any processor. Every known code this processor lacks is added
  // to them.
  std::vector<std::string> refused = {"avx9", "AVX2"};
  for (VectorCode code : AllVectorCodes) {
    if (!HasVectorCode(code)) refused.push_back(VectorCodeName(code));
  }
  for (const std::string& code : refused) {
    TempFolder folder;
    ChildProcess child({Chainsim, "run", "chainsim71", "--precision", "double", "--records",
                        folder.File("records.csv")},
                       {"CHAINSIM_VECTOR_CODE=" + code});
    // Each refusal must exit with status 2 and give one line of standard error that quotes the
    // variable's setting, before any records file is created.
    EXPECT_EQ(child.Wait(), 2) << code;
    EXPECT_EQ(Lines(child.Stderr()).size(), 1u) << child.Stderr();
    EXPECT_NE(child.Stderr().find("CHAINSIM_VECTOR_CODE=" + code), std::string::npos);
    EXPECT_FALSE(FileExists(folder.File("records.csv"))) << code;
  }
}

// Every case gets the same "--records" file appended, so each one also checks that no file is
// created before the usage is refused.
TEST(BatchRunner, RefusesBadUsageBeforeCreatingAnyFile) {
  const std::vector<std::vector<std::string>> cases = {
      {"chainsim102"},
      {"chainsim101", "--set", "N=1"},
      {"chainsim101", "--set", "N=1000001"},
      {"chainsim101", "--set", "h=0"},
      {"chainsim101", "--set", "wSquared=0"},
      {"chainsim101", "--set", "eta=1.5x"},
      {"chainsim101", "--set", "eta=nan"},
      {"chainsim101", "--set", "colour=red"},
      {"chainsim101", "--set", "Max_t=2000000000"},
      {"chainsim101", "--set", "refreshEvery=0"},
      {"chainsim101", "--steps", "-1"},
      {"chainsim101", "--steps", "ten"},
      {"chainsim101", "--frobnicate"},
      {"chainsim101", "--precision", "float"},
      {},
  };
  for (const std::vector<std::string>& extra : cases) {
    TempFolder folder;
    std::vector<std::string> argv = {Chainsim, "run"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"--records", folder.File("records.csv")});
    const ProcessResult run = RunProcess(argv);
    // The last argument labels a failure, for example "ten" for "--steps ten"; the empty case has
    // no argument to show.
    const std::string shown = extra.empty() ? "(no profile)" : extra.back();
    EXPECT_EQ(run.status, 2) << shown;
    EXPECT_EQ(Lines(run.err).size(), 1u) << shown << ": " << run.err;
    EXPECT_FALSE(FileExists(folder.File("records.csv"))) << shown;
  }
}

// A file that cannot be opened is a usage error with status 2. It names the path and prints
// nothing on standard output, so no step has run.
TEST(BatchRunner, AnUnwritableFileIsAnErrorBeforeTheRun) {
  const ProcessResult run =
      RunProcess({Chainsim, "run", "chainsim71", "--records", "/nonexistent-folder/records.csv"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("/nonexistent-folder/records.csv"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

// The cut-off exits with status 3 after the first step. The one record kept holds the norm that
// exceeded the limit, above 1.02.
TEST(BatchRunner, TheNormCutOffEndsTheRunWithStatusThree) {
  // Hopping this strong makes the fixed step unstable at once.
  for (const std::string precision : {"exact", "double"}) {
    SCOPED_TRACE(precision);
    TempFolder folder;
    const ProcessResult run =
        RunProcess({Chainsim, "run", "chainsim71", "--set", "eta=1000", "--precision", precision,
                    "--records", folder.File("records.csv")});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.out.find("steps=1 "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("end=cut-off"), std::string::npos) << run.out;
    const std::vector<Record> records = ReadRecords(folder.File("records.csv"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_GT(records[0].norm, 1.02);
  }
}

// An overflow exits with status 1 and one line naming it and a time beginning "t = 14.". The
// records up to then stay readable: more than 20 rows, the last one before t = 15, with the norm
// still within 1e-6 of 1.
TEST(BatchRunner, AnOverflowEndsTheRunNamingItAndKeepsTheRecords) {
  // Negative damping lets the displacements grow like exp(50 t) until they
  // leave the double range near t = 14; the amplitudes feel none of it.
  for (const std::string precision : {"exact", "double"}) {
    SCOPED_TRACE(precision);
    TempFolder folder;
    const ProcessResult run = RunProcess(
        {Chainsim, "run", "chainsim101", "--set", "kappa=0", "--set", "wPrime=-50", "--precision",
         precision, "--records", folder.File("records.csv"), "--state-out", folder.File("state")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("overflow"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("t = 14."), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u);
    const std::vector<Record> records = ReadRecords(folder.File("records.csv"));
    ASSERT_GT(records.size(), 20u);
    EXPECT_LT(records.back().t, 15.0);
    EXPECT_LT(std::abs(records.back().norm - 1.0), 1e-6);
  }
}

// Records are buffered, so the file is polled every 20 ms, for up to 60 s, until it reaches 4096
// bytes. Only then is SIGINT sent, so the stop falls mid-run.
TEST(BatchRunner, CtrlCStopsAtARefreshAndCompletesTheFiles) {
  TempFolder folder;
  const std::string records = folder.File("records.csv");
  ChildProcess child(
      {Chainsim, "run", "chainsim101", "--records", records, "--state-out", folder.File("state")});
  // Wait until the run is well under way (the records are buffered, so
  // their size on disk grows in blocks).
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(records).size() >= 4096; }, std::chrono::seconds(60),
                        std::chrono::milliseconds(20)))
      << "less than a block of records within 60 s: " << child.Stderr();
  child.Signal(SIGINT);
  // 130 is 128 plus SIGINT's number 2, the status a shell shows for a run ended by Ctrl-C.
  EXPECT_EQ(child.Wait(), 130) << child.Stderr();
  EXPECT_NE(child.Stdout().find("end=stopped"), std::string::npos) << child.Stdout();
  // If the last row's step is 5000, the summary must contain "steps=5001 ".
  const std::vector<Record> rows = ReadRecords(records);
  ASSERT_GT(rows.size(), 10u);
  // A last recorded step below 999950 shows the run ended well before that step.
  EXPECT_LT(rows.back().step, 999950);
  // The stopped run still writes a whole state file. At the 4 lines a site checked above, 404
  // lines is 101 sites.
  EXPECT_EQ(Lines(ReadFile(folder.File("state"))).size(), 404u);
  // The summary counts the steps up to and including the stopping refresh.
  EXPECT_NE(child.Stdout().find("steps=" + std::to_string(rows.back().step + 1) + " "),
            std::string::npos)
      << child.Stdout();
}
