// The batch runner with site energies, a ring and a bath: what it refuses,
// what its data file keeps, and a bath's run continued bit for bit.
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"

namespace {

const std::string Chainsim = CHAINSIM_BIN;

// The vector is taken by value and gets the binary, subcommand, model and --quiet prepended, so
// each case lists only its own options.
ProcessResult RunChainsim71(std::vector<std::string> args) {
  args.insert(args.begin(), {Chainsim, "run", "chainsim71", "--quiet"});
  return RunProcess(args);
}

// Comparing bytes instead of using == tells 0.0 from -0.0 and counts identical NaNs as equal.
// Checking the sizes first keeps memcmp within both buffers.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(ModelOptions, RefusesWhatNoArithmeticRunsBeforeAnyFileIsMade) {
  TempFolder folder;
  {
    std::ofstream(folder.File("short.txt")) << "0.1\n0.2\n";
    std::ofstream bad(folder.File("bad.txt"));
    for (int n = 0; n < 71; ++n) bad << (n == 40 ? "x" : "0.5") << "\n";
  }
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  // Periodic ends and any temperature need --precision double, and so does the first-order bath
  // scheme with a temperature. With those set, wPrime=0, kappa=0 and delta on a ring are still
  // refused. The other cases are an unknown ends value or bath scheme, a negative disorder, a
  // site-energy file that is short, unparsable, missing or a folder, and given energies combined
  // with disorder.
  const Case cases[] = {
      {{"--set", "ends=periodic"}, "--precision double"},
      {{"--set", "temperature=0.1"}, "--precision double"},
      {{"--precision", "double", "--set", "temperature=0.1", "--set", "wPrime=0"}, "wPrime"},
      {{"--precision", "double", "--set", "temperature=0.1", "--set", "kappa=0"}, "kappa"},
      {{"--precision", "double", "--set", "ends=periodic", "--set", "delta=0.01"}, "delta"},
      {{"--set", "ends=ring"}, "free or periodic"},
      {{"--precision", "double", "--set", "bathScheme=third-order"}, "first-order or second-order"},
      {{"--set", "temperature=0.1", "--set", "bathScheme=first-order"}, "--precision double"},
      {{"--set", "disorder=-1"}, "disorder"},
      {{"--site-energies", folder.File("short.txt")}, "fewer values"},
      {{"--site-energies", folder.File("bad.txt")}, "line 41"},
      {{"--site-energies", folder.File("none.txt")}, "cannot be read"},
      {{"--site-energies", folder.path()}, "is a folder"},
      {{"--site-energies", folder.File("short.txt"), "--set", "disorder=1"}, "disorder"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--steps", "10", "--output", folder.File("run.h5")});
    const ProcessResult run = RunChainsim71(args);
    // Every case has at least two options, and options[1] is the value after the first flag (a
    // setting or a file path), which tells the cases apart.
    SCOPED_TRACE(c.options[1]);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(folder.File("run.h5")));
  }
}

TEST(ModelOptions, SiteEnergiesAreReadFromARegularFileOfBoundedLinesOnly) {
  TempFolder folder;
  // A FIFO has no writer here, so opening and reading it could block; the runner has to reject it
  // by its file type instead.
  ASSERT_EQ(mkfifo(folder.File("fifo.txt").c_str(), 0644), 0);
  {
    std::ofstream(folder.File("nul.txt"));
    // 2 << 30 makes a sparse file of 2147483648 zero bytes, the size the expected message quotes,
    // far more than 71 values could take.
    ASSERT_EQ(truncate(folder.File("nul.txt").c_str(), off_t{2} << 30), 0);
    // One 5000-character line is over the 1024-character limit, so it must be refused before any
    // parsing.
    std::ofstream(folder.File("long.txt")) << std::string(5000, '1') << "\n";
  }
  struct Case {
    std::string file;
    const char* says;
  };
  const Case cases[] = {
      {"/dev/zero", "cannot be read: not a regular file"},
      {folder.File("fifo.txt"), "cannot be read: not a regular file"},
      {folder.File("nul.txt"), "is 2147483648 bytes, more than 71 values take"},
      {folder.File("long.txt"), "line 1 is longer than 1024 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Far less room than the file: a read of it whole could not even start.
    ChildProcess run({Chainsim, "run", "chainsim71", "--quiet", "--site-energies", c.file,
                      "--steps", "1", "--output", folder.File("run.h5")},
                     {}, [] { LimitAddressSpace(uint64_t{1} << 30); });
    // The address space is capped at 1 << 30 bytes, half the sparse file, so only a bounded read
    // ends in a usage error (status 2) rather than some other failure.
    EXPECT_EQ(run.Wait(std::chrono::seconds(30)), 2) << run.Stderr();
    EXPECT_NE(run.Stderr().find(c.says), std::string::npos) << run.Stderr();
    EXPECT_FALSE(FileExists(folder.File("run.h5")));
  }
}

TEST(ModelOptions, TheDataFileKeepsTheEnergiesTheRunUsedWithTheSeedAndW) {
  TempFolder folder;
  std::vector<double> given;
  {
    std::ofstream file(folder.File("energies.txt"));
    for (int n = 0; n < 71; ++n) {
      // n % 5 cycles the values through -0.5, -0.25, 0, 0.25 and 0.5. These are exact in binary
      // and print exactly at the default stream precision, so the exact equality check on what the
      // file keeps holds.
      given.push_back(0.25 * (n % 5) - 0.5);
      // A positive value as other programs write it, with its sign.
      file << (n == 8 ? "+" : "") << given.back() << (n == 3 ? "   # a comment\n\n" : "\n");
    }
  }
  ASSERT_EQ(RunChainsim71({"--site-energies", folder.File("energies.txt"), "--steps", "5",
                           "--output", folder.File("given.h5")})
                .status,
            0);
  EXPECT_EQ(ReadDataColumn(folder.File("given.h5"), "site_energies").values, given);

  // Two runs with the same seed and disorder must draw the same energies.
  for (const std::string name : {"a.h5", "b.h5"}) {
    const ProcessResult run =
        RunChainsim71({"--precision", "double", "--set", "disorder=2", "--set", "seed=17",
                       "--steps", "5", "--output", folder.File(name)});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const std::vector<double> a = ReadDataColumn(folder.File("a.h5"), "site_energies").values;
  ASSERT_EQ(a.size(), 71u);
  EXPECT_TRUE(SameBits(a, ReadDataColumn(folder.File("b.h5"), "site_energies").values));
  // With disorder=2, every drawn energy must lie in [-1, 1).
  for (const double e : a) {
    EXPECT_GE(e, -1.0);
    EXPECT_LT(e, 1.0);
  }
  // Two neighbouring values that differ rule out a constant fill.
  EXPECT_NE(a[0], a[1]);
  EXPECT_EQ(ReadRealAttribute(folder.File("a.h5"), "disorder"), 2.0);
  EXPECT_EQ(ReadIntAttribute(folder.File("a.h5"), "seed"), 17);
}

TEST(ModelOptions, ABathsRunContinuedEqualsTheUninterruptedRunBitForBit) {
  // The noise is keyed by the step: a run stopped after 1234 steps and
  // continued from its checkpoint makes the same kicks as one that never
  // stopped. With given site energies and a ring, which the continued run
  // takes from its file.
  TempFolder folder;
  {
    std::ofstream file(folder.File("energies.txt"));
    // Energies of 0, 0.01, up to 0.70 are all distinct, so a reordering or loss on resume would
    // show up.
    for (int n = 0; n < 71; ++n) file << 0.01 * n << "\n";
  }
  // Index 3 is temperature=0.3, the entry the cold run overwrites.
  const std::vector<std::string> model = {
      "--precision", "double",   "--set",           "temperature=0.3",
      "--set",       "seed=5",   "--set",           "ends=periodic",
      "--set",       "Max_t=30", "--site-energies", folder.File("energies.txt")};
  std::vector<std::string> whole = model;
  whole.insert(whole.end(), {"--output", folder.File("whole.h5")});
  ASSERT_EQ(RunChainsim71(whole).status, 0);
  std::vector<std::string> part = model;
  part.insert(part.end(), {"--output", folder.File("part.h5"), "--steps", "1234"});
  ASSERT_EQ(RunChainsim71(part).status, 0);
  const ProcessResult resumed =
      RunProcess({Chainsim, "run", "--resume", folder.File("part.h5"), "--quiet"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  for (const char* name : {"final_state", "probability", "E"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(SameBits(ReadDataColumn(folder.File("part.h5"), name).values,
                         ReadDataColumn(folder.File("whole.h5"), name).values));
  }
  // Without the bath the run is another one.
  std::vector<std::string> cold = model;
  // temperature=0 turns the bath off, so the final state must differ from the warm run.
  cold[3] = "temperature=0";
  cold.insert(cold.end(), {"--output", folder.File("cold.h5")});
  ASSERT_EQ(RunChainsim71(cold).status, 0);
  EXPECT_FALSE(SameBits(ReadDataColumn(folder.File("cold.h5"), "final_state").values,
                        ReadDataColumn(folder.File("whole.h5"), "final_state").values));
}

TEST(ModelOptions, AFileGoesOnInItsOwnBathSchemeAndOneWithoutItInTheFirstOrder) {
  // New runs take the second-order scheme and record it; a first-order run
  // stopped and continued keeps its scheme, and so does one whose file lacks
  // the record, as the files written before it was kept lack it.
  TempFolder folder;
  const std::vector<std::string> model = {"--precision", "double", "--set", "temperature=0.3",
                                          "--set",       "seed=5", "--set", "Max_t=30"};
  // The lambda returns only the exit status; the files are read separately.
  const auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = model;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--output", folder.File(name)});
    return RunChainsim71(args).status;
  };
  ASSERT_EQ(run("second.h5", {}), 0);
  // The scheme is stored as an integer: 1 for second-order, the default for new runs, and 0 for
  // first-order.
  EXPECT_EQ(ReadIntAttribute(folder.File("second.h5"), "bathScheme"), 1);
  ASSERT_EQ(run("first.h5", {"--set", "bathScheme=first-order"}), 0);
  EXPECT_EQ(ReadIntAttribute(folder.File("first.h5"), "bathScheme"), 0);
  const std::vector<double> first = ReadDataColumn(folder.File("first.h5"), "final_state").values;
  EXPECT_FALSE(SameBits(ReadDataColumn(folder.File("second.h5"), "final_state").values, first));

  for (const bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "recorded" : "not recorded");
    const std::string part = folder.File(recorded ? "part.h5" : "older.h5");
    ASSERT_EQ(run(recorded ? "part.h5" : "older.h5",
                  {"--set", "bathScheme=first-order", "--steps", "1234"}),
              0);
    // The temporary H5File closes at the end of the statement, so the file is released before the
    // resumed run opens it.
    if (!recorded) H5::H5File(part, H5F_ACC_RDWR).removeAttr("bathScheme");
    const ProcessResult resumed = RunProcess({Chainsim, "run", "--resume", part, "--quiet"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    // The resumed run must match the uninterrupted first-order run bit for bit even without the
    // attribute, so a file lacking it goes on in first order.
    EXPECT_TRUE(SameBits(ReadDataColumn(part, "final_state").values, first));
  }
}
