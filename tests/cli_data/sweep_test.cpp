// Sweeps on this machine: a small grid run on two processors, a failing
// point among them, a sweep stopped and run again.
#include <H5Cpp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "store/sha256.h"
#include "sweep/sweep_summary.h"
#include "tests/cli_data/data_reading.h"
#include "tests/support/process.h"
#include "tests/support/run_gate.h"
#include "tests/support/wait_until.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Chainsim = CHAINSIM_BIN;

std::string PointFile(const std::string& folder, int point) {
  char name[32];
  // Point numbers are zero-padded to six digits, so point 3 gives folder + "/points/000003.h5".
  std::snprintf(name, sizeof name, "/points/%06d.h5", point);
  return folder + name;
}

/// Files of killed or stopped points: temporary data files and their logs.
std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder + "/points")) {
    const std::string name = entry.path().filename().string();
    // Any name containing .running counts, such as 000001.running.h5; an empty list means no point
    // was left half-done.
    if (name.find(".running") != std::string::npos) found.push_back(name);
  }
  return found;
}

/// summary.csv as text fields: its header and its rows.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream text(ReadFile(path));
  std::string line;
  // Each line is one row, and its fields are split at every comma with no quoting.
  while (std::getline(text, line)) {
    std::vector<std::string> fields;
    std::istringstream fieldsOf(line);
    std::string field;
    while (std::getline(fieldsOf, field, ',')) fields.push_back(field);
    // getline yields no field after a final comma, so "a,b," would give only a and b; adding the
    // empty last cell keeps each row as wide as the header.
    if (!line.empty() && line.back() == ',') fields.push_back("");
    rows.push_back(fields);
  }
  return rows;
}

/// summary.csv read back: a row per point, its cells found by column name.
class SummaryTable {
 public:
  // The first row is the header; each later row is one point, in file order.
  explicit SummaryTable(const std::string& path) : rows_(ReadCsv(path)) {}
  // Counts the rows after the header; a file with no lines gives 0.
  size_t Points() const { return rows_.empty() ? 0 : rows_.size() - 1; }
  /// The cell, or a text that names the missing column (and fails a
  /// comparison).
  std::string Text(int point, const std::string& name) const {
    const std::vector<std::string>& header = rows_.at(0);
    // find returns end when the name is absent, which makes at equal to the header's size and
    // picks the fallback text.
    const auto at = std::find(header.begin(), header.end(), name) - header.begin();
    // at() throws std::out_of_range for a point past the last row, or for a row shorter than the
    // header.
    return at < static_cast<long>(header.size()) ? rows_.at(point + 1).at(at) : "no column " + name;
  }
  double Number(int point, const std::string& name) const {
    const std::string text = Text(point, name);
    // A missing column fails the current test here, and the caller gets NaN, which fails any
    // numeric comparison, instead of an exception from stod.
    EXPECT_EQ(text.rfind("no column ", 0), std::string::npos) << text;
    return text.rfind("no column ", 0) == 0 ? std::nan("") : std::stod(text);
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

/// A sweep of chainsim71 planned with `plan` (after `sweep plan chainsim71`),
/// run on two processors and collected; its summary.csv.
SummaryTable RunAndCollect(const std::string& sweep, std::vector<std::string> plan,
                           const std::vector<std::string>& collectEnvironment = {}) {
  // The plan's own arguments go between the profile and --out, e.g. {"--vary", "eta=0.5,1"}
  // becomes chainsim sweep plan chainsim71 --vary eta=0.5,1 --out <sweep>.
  plan.insert(plan.begin(), {Chainsim, "sweep", "plan", "chainsim71"});
  plan.insert(plan.end(), {"--out", sweep});
  const ProcessResult planned = RunProcess(plan);
  EXPECT_EQ(planned.status, 0) << planned.err;
  // Each step only records a failure on a bad status, so the later steps still run and their own
  // output shows what went wrong.
  const ProcessResult ran = RunProcess({Chainsim, "sweep", "run", sweep, "-j", "2"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // collectEnvironment goes only to the collect step, the step the XDG_RUNTIME_DIR check below is
  // about.
  const ProcessResult collect =
      RunProcess({Chainsim, "sweep", "collect", sweep}, collectEnvironment);
  EXPECT_EQ(collect.status, 0) << collect.err;
  // Qt's note about an unset XDG_RUNTIME_DIR is no business of the user's.
  EXPECT_EQ(collect.err.find("XDG_RUNTIME_DIR"), std::string::npos) << collect.err;
  return SummaryTable(sweep + "/summary.csv");
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // Compares byte for byte: unlike ==, this tells 0.0 from -0.0 and matches a NaN with identical
  // bits. The sizes are compared first so that memcmp reads only inside both vectors.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

/// Runs the program with a deadline short enough to tell a refusal from a
/// loop over an enormous grid.
ProcessResult RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ChildProcess child(argv);
  const int status = child.Wait(limit);
  return {status, child.Stdout(), child.Stderr()};
}

/// A sweep.json as an editor might leave it.
std::string PlanText(const std::string& profile, const std::string& varied,
                     const std::string& fields = "probability", const std::string& every = "1") {
  // varied is pasted in raw, so callers pass the text of one or more JSON objects. every is pasted
  // without quotes, so "1e10" reaches the program as a JSON number and "0" as an integer.
  return R"({"profile": ")" + profile + R"(", "fixed": ["Max_t=1"], "varied": [)" + varied +
         R"(], "initial": "", "precision": "double", "fields": ")" + fields + R"(", "every": )" +
         every + R"(, "version": "edited"})";
}

std::string Exact(double value) {
  char text[40];
  // Seventeen significant digits are enough for any double to read back to the same bits, so this
  // text can be compared exactly with what collect writes.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Values(int count) {
  std::string list;
  // Values(3) gives "1","2","3": quoted texts joined by commas, ready to sit inside a JSON array.
  for (int i = 1; i <= count; ++i) {
    if (i > 1) list += ',';
    list += '"';
    list += std::to_string(i);
    list += '"';
  }
  return list;
}

}  // namespace

TEST(Sweep, RunsEveryPointAsItsOwnRunRecordsAFailureAndCollectsWithAGap) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // Six values of the damping; a strongly negative one overflows at once.
  const std::vector<std::string> dampings = {"0.5", "1", "1.5", "-1e4", "2", "3"};
  const ProcessResult plan =
      RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "wPrime=0.5,1,1.5,-1e4,2,3",
                  "--set", "Max_t=5", "--out", sweep});
  ASSERT_EQ(plan.status, 0) << plan.err;
  // plan prints the number of points, one per listed value here.
  EXPECT_EQ(plan.out, "6\n");

  const ProcessResult run = RunProcess({Chainsim, "sweep", "run", sweep, "-j", "2"});
  EXPECT_EQ(run.status, 1) << "a failed point makes the sweep fail: " << run.err;
  const std::string failure = ReadFile(sweep + "/failed/000003.txt");
  EXPECT_NE(failure.find("overflow"), std::string::npos) << failure;
  // A failed point leaves a text under failed/ and no finished data file.
  EXPECT_FALSE(FileExists(PointFile(sweep, 3)));
  EXPECT_TRUE(Leftovers(sweep).empty());

  for (int point : {0, 1, 2, 4, 5}) {
    SCOPED_TRACE(point);
    const std::string alone = folder.File("alone.h5");
    // The lone run repeats the point's settings with --precision double, the precision the sweep
    // is checked to use below, so that its final_state can be compared bit for bit.
    const ProcessResult single = RunProcess({Chainsim, "run", "chainsim71", "--set", "Max_t=5",
                                             "--set", "wPrime=" + dampings[point], "--precision",
                                             "double", "--output", alone, "--quiet"});
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_TRUE(SameBits(ReadDataColumn(PointFile(sweep, point), "final_state").values,
                         ReadDataColumn(alone, "final_state").values));
    EXPECT_EQ(ReadTextAttribute(PointFile(sweep, point), "end"), "completed");
    EXPECT_EQ(ReadTextAttribute(PointFile(sweep, point), "precision"), "double")
        << "sweeps compute in double unless told otherwise";
  }

  const ProcessResult collect = RunProcess({Chainsim, "sweep", "collect", sweep});
  ASSERT_EQ(collect.status, 0) << collect.err;
  EXPECT_NE(collect.out.find("1 failed"), std::string::npos) << collect.out;
  const std::vector<std::vector<std::string>> summary = ReadCsv(sweep + "/summary.csv");
  // The header plus one row per point, failed ones included: 1 + 6 = 7.
  ASSERT_EQ(summary.size(), 7u);
  const std::vector<std::string>& header = summary[0];
  // Gives a column's index by name; an absent name gives the header's size.
  const auto column = [&](const std::string& name) {
    return std::find(header.begin(), header.end(), name) - header.begin();
  };
  for (int point = 0; point < 6; ++point) {
    const std::vector<std::string>& row = summary[point + 1];
    ASSERT_EQ(row.size(), header.size()) << point;
    EXPECT_EQ(row[column("wPrime")].empty(), false);
    EXPECT_EQ(row[column("end")], point == 3 ? "failed" : "completed");
    EXPECT_EQ(row[column("P")].empty(), point == 3) << "the failed point is a gap, point " << point;
    // At t = 5 the flat start is still extended: ripples are no polarons.
    if (point != 3) {
      EXPECT_EQ(std::stod(row[column("polarons")]), 0.0);
    }
  }
  // The summary pictures are checked only when the picture program was built next to chainsim.
  if (FileExists(fs::path(Chainsim).parent_path().string() + "/chainsim-pictures")) {
    EXPECT_TRUE(FileExists(sweep + "/summary/P.png"));
    EXPECT_TRUE(FileExists(sweep + "/summary/polarons.png"));
  }
}

TEST(Sweep, APlanIsKeptAndAnotherPlanInTheSameFolderIsRefused) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  const std::vector<std::string> plan = {Chainsim,      "sweep", "plan",    "chainsim71", "--vary",
                                         "eta=0.6:1:3", "--set", "Max_t=5", "--out",      sweep};
  ASSERT_EQ(RunProcess(plan).status, 0);
  EXPECT_EQ(RunProcess(plan).status, 0) << "the same plan again is the same sweep";
  std::vector<std::string> other = plan;
  // Index 5 is the --vary value. Read as start:stop:count, 0.6:1:4 asks for four points where the
  // kept plan has three, so the folder would now hold another sweep.
  other[5] = "eta=0.6:1:4";
  const ProcessResult refused = RunProcess(other);
  // Status 2 marks a refused plan, the same status expected below for the rejected N values.
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("another sweep"), std::string::npos) << refused.err;
  const ProcessResult bad = RunProcess(
      {Chainsim, "sweep", "plan", "chainsim71", "--vary", "N=1,5", "--out", folder.File("bad")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_FALSE(FileExists(folder.File("bad"))) << "a refused plan makes nothing";
}

TEST(Sweep, AStoppedSweepRunAgainKeepsItsFinishedPointsAndContinuesTheStoppedOnes) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // Matches the count in eta=0.6:1.3:8, which gives eight points.
  const int points = 8;
  const auto plan = [&](const std::string& out) {
    // Max_t=300 makes each point long enough to be caught mid-run; the same lambda later plans the
    // fresh sweep with the identical settings.
    return RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.6:1.3:8", "--set",
                       "Max_t=300", "--precision", "exact", "--out", out});
  };
  ASSERT_EQ(plan(sweep).status, 0);

  ChildProcess first({Chainsim, "sweep", "run", sweep, "-j", "1"});
  // With one worker, a finished point 0 together with a .running file means the stop below arrives
  // in the middle of a later point.
  ASSERT_TRUE(
      WaitUntil([&] { return FileExists(PointFile(sweep, 0)) && !Leftovers(sweep).empty(); }, 120s))
      << "no point finished while another ran";
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(60s), 128 + SIGTERM);

  // stat fills an entry only for points already finished, and only those entries are read later.
  struct stat before[points];
  std::vector<int> finished;
  for (int point = 0; point < points; ++point) {
    if (stat(PointFile(sweep, point).c_str(), &before[point]) == 0) finished.push_back(point);
  }
  ASSERT_FALSE(finished.empty());
  ASSERT_LT(finished.size(), static_cast<size_t>(points)) << "the stop came too late to test";
  // The points that were running stopped with the sweep, their files whole.
  std::vector<int> stopped;
  for (int point = 0; point < points; ++point) {
    // A stopped point keeps its temporary under the point's number with .running.h5 appended, e.g.
    // 000002.running.h5, marked end=stopped.
    const std::string running =
        sweep + "/points/" + fs::path(PointFile(sweep, point)).stem().string() + ".running.h5";
    if (FileExists(running) && ReadTextAttribute(running, "end") == "stopped")
      stopped.push_back(point);
  }
  ASSERT_FALSE(stopped.empty()) << "no point was stopped while it ran";

  const ProcessResult again = RunProcess({Chainsim, "sweep", "run", sweep, "-j", "2"});
  EXPECT_EQ(again.status, 0) << again.err;
  // A stopped point went on from where it stopped, to the bits of the point
  // run whole in a sweep of its own.
  const std::string fresh = folder.File("fresh");
  ASSERT_EQ(plan(fresh).status, 0);
  for (int point : stopped) {
    SCOPED_TRACE("point " + std::to_string(point));
    // resumptions of 1 shows the point went on once from its stopped file rather than starting
    // over.
    EXPECT_EQ(ReadIntAttribute(PointFile(sweep, point), "resumptions"), 1);
    // --point runs just this one point of the fresh sweep, from the start, in one go, so its
    // columns are the reference for the continued point.
    ASSERT_EQ(
        RunProcess({Chainsim, "sweep", "run", fresh, "--point", std::to_string(point)}).status, 0);
    for (const char* name : {"step", "probability", "E", "final_state", "checkpoint"}) {
      EXPECT_TRUE(SameBits(ReadDataColumn(PointFile(sweep, point), name).values,
                           ReadDataColumn(PointFile(fresh, point), name).values))
          << name;
    }
  }
  for (int point : finished) {
    struct stat after {};
    ASSERT_EQ(stat(PointFile(sweep, point).c_str(), &after), 0);
    // The same inode and the same modification time to the nanosecond show that the second run
    // neither replaced nor touched a finished file.
    EXPECT_EQ(after.st_ino, before[point].st_ino) << "point " << point << " was rewritten";
    EXPECT_EQ(after.st_mtim.tv_nsec, before[point].st_mtim.tv_nsec) << point;
    EXPECT_EQ(after.st_mtim.tv_sec, before[point].st_mtim.tv_sec) << point;
  }
  for (int point = 0; point < points; ++point) {
    EXPECT_EQ(ReadTextAttribute(PointFile(sweep, point), "end"), "completed") << point;
  }
  EXPECT_TRUE(Leftovers(sweep).empty());
}

TEST(Sweep, PlanAndJobScriptNeverWriteThroughALinkPlantedBesideThem) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  const std::string victim = folder.File("victim");
  fs::create_directories(sweep);
  std::ofstream(victim) << "precious\n";
  // Links under the .part names each point at victim, so writing through either one would change
  // victim's text.
  for (const char* name : {"sweep.json.part", "sweep.sbatch.part"}) {
    fs::create_symlink(victim, sweep + "/" + name);
  }

  const ProcessResult plan = RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary",
                                         "eta=0.5,1", "--set", "Max_t=1", "--out", sweep});
  ASSERT_EQ(plan.status, 0) << plan.err;
  const ProcessResult script = RunProcess({Chainsim, "sweep", "slurm", sweep, "--tasks", "1"});
  ASSERT_EQ(script.status, 0) << script.err;

  EXPECT_EQ(ReadFile(victim), "precious\n");
  for (const char* name : {"sweep.json", "sweep.sbatch"}) {
    SCOPED_TRACE(name);
    // symlink_status does not follow a link, so this holds only if the final name is a plain file
    // and not the planted link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sweep + "/" + name)));
  }
  EXPECT_NE(ReadFile(sweep + "/sweep.json").find("\"eta\""), std::string::npos);
  EXPECT_NE(ReadFile(sweep + "/sweep.sbatch").find("#SBATCH"), std::string::npos);
}

// Every number of a summary row is of one instant, the
// final state at its t, not the last kept refresh.
TEST(Sweep, ASummaryRowIsOfTheFinalStateAtItsTime) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // Max_t = 5: 498 steps, the last refresh at step 400, the end at 497.
  const SummaryTable summary =
      RunAndCollect(sweep, {"--vary", "eta=0.5,1", "--set", "Max_t=5"}, {"XDG_RUNTIME_DIR="});
  ASSERT_EQ(summary.Points(), 2u);
  const auto field = [&](int point, const std::string& name) {
    return summary.Number(point, name);
  };
  for (int point = 0; point < 2; ++point) {
    SCOPED_TRACE(point);
    const std::string file = PointFile(sweep, point);
    const std::vector<double> state = ReadDataColumn(file, "final_state").values;
    // Four numbers per site over 71 sites; the first two of each site give its probability, the
    // sum of their squares.
    ASSERT_EQ(state.size(), 4u * 71);
    double norm = 0, squares = 0, centre = 0, largest = 0;
    for (int n = 0; n < 71; ++n) {
      const double p = state[4 * n] * state[4 * n] + state[4 * n + 1] * state[4 * n + 1];
      norm += p;
      squares += p * p;
      // Sites are counted from 1 here, so when norm is 1, X is the probability-weighted mean site
      // number.
      centre += (n + 1) * p;
      largest = std::max(largest, p);
    }
    EXPECT_EQ(field(point, "steps"), 498);
    // 498 steps of 0.01 each put the final instant at t = 4.98.
    EXPECT_NEAR(field(point, "t"), 498 * 0.01, 1e-9);
    // P is norm squared over the sum of squared probabilities; a charge spread evenly over k sites
    // with norm 1 gives 1 / (k * (1/k)^2) = k.
    EXPECT_NEAR(field(point, "P"), norm * norm / squares, 1e-9);
    EXPECT_NEAR(field(point, "X"), centre, 1e-9);
    EXPECT_NEAR(field(point, "norm"), norm, 1e-14);
    EXPECT_NEAR(field(point, "max_probability"), largest, 1e-16);
    // ... and not the last kept refresh's, which came 97 steps earlier.
    const std::vector<double> P = ReadDataColumn(file, "P").values;
    // P.back() is the last kept refresh's value; a gap of more than 1e-6 shows that the summary
    // took the final state instead.
    EXPECT_GT(std::abs(field(point, "P") - P.back()), 1e-6);
  }
}

// A sweep's statistics over each run: the mean over the
// second half, the least and largest P and peak probability, and when the
// peak first rose to the trapping threshold.
TEST(Sweep, SummariesCarryTheRunsStatistics) {
  TempFolder folder;
  // A narrow packet (peak 0.63) spreads below the threshold; strong coupling
  // traps it again, weak coupling lets it go.
  const std::string sweep = folder.File("sweep");
  const SummaryTable summary =
      RunAndCollect(sweep, {"--vary", "kappa=0.5,4", "--set", "eta=0.3", "--initial",
                            "gaussian:35:0.9:0", "--set", "Max_t=60"});
  ASSERT_EQ(summary.Points(), 2u);
  const auto text = [&](int point, const std::string& name) { return summary.Text(point, name); };
  for (int point = 0; point < 2; ++point) {
    SCOPED_TRACE(point);
    const std::string file = PointFile(sweep, point);
    const std::vector<double> t = ReadDataColumn(file, "t").values;
    const std::vector<double> P = ReadDataColumn(file, "P").values;
    const std::vector<double> peak = ReadDataColumn(file, "peak_probability").values;
    ASSERT_EQ(peak.size(), t.size());
    double sum = 0;
    int count = 0;
    for (size_t row = 0; row < t.size(); ++row) {
      // Rows from half the last time on, with t >= t_end / 2 inclusive, make up the second half.
      if (t[row] >= t.back() / 2) sum += P[row], ++count;
    }
    EXPECT_DOUBLE_EQ(std::stod(text(point, "P_mean_second_half")), sum / count);
    // The extremes are compared exactly, because they are picked from the stored rows with no
    // arithmetic that could round them.
    EXPECT_EQ(std::stod(text(point, "P_min")), *std::min_element(P.begin(), P.end()));
    EXPECT_EQ(std::stod(text(point, "P_max")), *std::max_element(P.begin(), P.end()));
    EXPECT_EQ(std::stod(text(point, "peak_probability_max")),
              *std::max_element(peak.begin(), peak.end()));
    EXPECT_EQ(text(point, "start_probability"), "") << "no site:K start";
    // The first rise to 0.5 from a row below it.
    size_t trapped = 1;
    while (trapped < peak.size() && !(peak[trapped - 1] < 0.5 && peak[trapped] >= 0.5)) ++trapped;
    // The loop above starts at row 1, so the starting row itself never counts: peaks 0.63, 0.4,
    // 0.55 give trapped = 2, and with no rise at all it stops at peak.size().
    if (trapped == peak.size()) {
      EXPECT_EQ(text(point, "trapping_time"), "");
    } else {
      EXPECT_EQ(std::stod(text(point, "trapping_time")), t[trapped]);
    }
    EXPECT_NE(text(point, "width"), "");
    EXPECT_NE(text(point, "peak_site"), "");
  }
  EXPECT_EQ(text(0, "trapping_time"), "") << "weak coupling: never trapped";
  EXPECT_NE(text(1, "trapping_time"), "") << "strong coupling: trapped";
}

// The diffusion coefficient of each point is half the least-squares slope
// of its own msd rows over the second half of the run: here of a charge
// that a hot bath makes diffuse from one site.
TEST(Sweep, DiffusionIsFittedToEachRunsMsdOverItsSecondHalf) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  const SummaryTable summary = RunAndCollect(sweep, {"--vary", "seed=1,2", "--set", "temperature=2",
                                                     "--initial", "site:35", "--set", "Max_t=100"});
  ASSERT_EQ(summary.Points(), 2u);
  const auto field = [&](int point, const std::string& name) {
    return summary.Number(point, name);
  };
  for (int point = 0; point < 2; ++point) {
    SCOPED_TRACE(point);
    const std::string file = PointFile(sweep, point);
    const std::vector<double> t = ReadDataColumn(file, "t").values;
    const std::vector<double> msd = ReadDataColumn(file, "msd").values;
    ASSERT_EQ(msd.size(), t.size());
    // The line through the second half's rows, by the normal equations.
    double count = 0, st = 0, sm = 0, stt = 0, stm = 0;
    for (size_t row = 0; row < t.size(); ++row) {
      if (t[row] < t.back() / 2) continue;
      ++count, st += t[row], sm += msd[row], stt += t[row] * t[row], stm += t[row] * msd[row];
    }
    ASSERT_GT(count, 10);
    // The least-squares slope from the sums, (n Σtm − Σt Σm) / (n Σtt − (Σt)²); for the points
    // (1,2), (2,4), (3,6) it gives (3·28 − 6·12) / (3·14 − 36) = 12 / 6 = 2.
    const double slope = (count * stm - st * sm) / (count * stt - st * st);
    const double D = field(point, "diffusion");
    // The tolerance is 1e-9 of the slope, so the check scales with the size of the msd values.
    EXPECT_NEAR(D, slope / 2, 1e-9 * std::abs(slope));
    EXPECT_NEAR(field(point, "msd_mean_second_half"), sm / count, 1e-9 * sm / count);
    // Diffusive: the line runs near the origin, msd = 2 D t. (Ballistic
    // spreading, msd = a t^2, would cross the axis at -0.5 a t_end^2, half
    // its last value below it.)
    EXPECT_GT(D, 0.0);
    // sm/count − slope·st/count is the fitted line's value at t = 0, its intercept; it must stay
    // under 30% of the last msd.
    EXPECT_LT(std::abs(sm / count - slope * st / count), 0.3 * msd.back());
  }
  EXPECT_NE(field(0, "diffusion"), field(1, "diffusion")) << "two seeds, two runs";
}

// Summary.h5 indexable by parameter, and sweep.json with
// numbers as numbers; a plan written with texts still reads.
TEST(Sweep, SummaryIsShapedLikeTheGridAndThePlanKeepsNumbers) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // Two varied axes, eta with 3 values (0.4, 0.8, 1.2) and N with 2 (31, 41), give 6 points.
  const std::vector<std::string> plan = {Chainsim, "sweep",         "plan",   "chainsim71",
                                         "--vary", "eta=0.4:1.2:3", "--vary", "N=31,41",
                                         "--set",  "Max_t=3",       "--out",  sweep};
  ASSERT_EQ(RunProcess(plan).status, 0);
  const nlohmann::json json = nlohmann::json::parse(ReadFile(sweep + "/sweep.json"));
  // The plan keeps values as JSON numbers, a float for eta and an integer for N, and fixed becomes
  // an object mapping each name to its number.
  EXPECT_TRUE(json["varied"][0]["values"][0].is_number_float()) << json["varied"][0].dump();
  EXPECT_TRUE(json["varied"][1]["values"][1].is_number_integer()) << json["varied"][1].dump();
  EXPECT_EQ(json["fixed"]["Max_t"], 3);

  ASSERT_EQ(RunProcess({Chainsim, "sweep", "run", sweep, "-j", "2"}).status, 0);
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "collect", sweep}).status, 0);
  const std::string summary = sweep + "/summary.h5";
  const DatasetValues P = ReadDataColumn(summary, "grid/P");
  // Shape {3, 2} has one dimension per varied axis in plan order, eta first; its values equal the
  // flat P column only if the points fill it with N varying fastest.
  EXPECT_EQ(P.shape, (std::vector<uint64_t>{3, 2}));
  EXPECT_EQ(P.values, ReadDataColumn(summary, "P").values) << "the points in plan order";
  EXPECT_EQ(ReadDataColumn(summary, "axes/N").values, (std::vector<double>{31, 41}));
  EXPECT_EQ(ReadDataColumn(summary, "axes/eta").values, (std::vector<double>{0.4, 0.8, 1.2}));
  {
    H5::H5File file(summary, H5F_ACC_RDONLY);
    EXPECT_EQ(file.openDataSet("grid/steps").getTypeClass(), H5T_INTEGER);
    EXPECT_EQ(file.openDataSet("grid/polarons").getTypeClass(), H5T_INTEGER);
    // Counts and the integer axis N must be stored as HDF5 integer types, not as doubles.
    EXPECT_EQ(file.openDataSet("axes/N").getTypeClass(), H5T_INTEGER);
    H5::Group grid = file.openGroup("grid");
    int64_t maxT = 0;
    grid.openAttribute("Max_t").read(H5::PredType::NATIVE_INT64, &maxT);
    EXPECT_EQ(maxT, 3);
    EXPECT_EQ(grid.openAttribute("Max_t").getTypeClass(), H5T_INTEGER);
    double kappa = 0;
    // kappa, which this plan never sets, still appears on the grid as a fixed value and reads as
    // 2.0.
    grid.openAttribute("kappa").read(H5::PredType::NATIVE_DOUBLE, &kappa);
    EXPECT_EQ(kappa, 2.0);
    EXPECT_FALSE(grid.attrExists("eta")) << "varied, so no fixed attribute";
  }

  // A plan of the old form, every value a text, still reads and is the same plan.
  nlohmann::json old = json;
  // old starts as the new plan and is rewritten in the older form, with fixed as a list of
  // name=value texts and every varied value as text.
  old["fixed"] = {"Max_t=3"};
  for (auto& varied : old["varied"]) {
    for (auto& value : varied["values"]) {
      // Integers go through to_string, e.g. 31 becomes "31"; doubles go through a stream at
      // default precision, e.g. 0.4 becomes "0.4".
      value = value.is_number_integer() ? std::to_string(value.get<int64_t>())
                                        : (std::ostringstream() << value.get<double>()).str();
    }
  }
  std::ofstream(sweep + "/sweep.json") << old.dump(2);
  // Planning again with the first arguments must accept the old-form file as the same plan; a
  // different plan would be refused with status 2.
  const ProcessResult again = RunProcess(plan);
  EXPECT_EQ(again.status, 0) << again.err;
  const ProcessResult collect = RunProcess({Chainsim, "sweep", "collect", sweep});
  EXPECT_EQ(collect.status, 0) << collect.err;
}

TEST(Sweep, RunCollectAndSlurmCheckAnEditedPlanAsPlanChecksIt) {
  // Three varied lists of 1000 values each make 1000³ = 10⁹ points, past the 1000000-point limit
  // that the message names.
  const std::string thousand = Values(1000);
  const struct {
    const char* what;
    std::string plan;
    const char* named;  // what the one-line message must name
  } cases[] = {
      {"an option for a profile", PlanText("--help", R"({"name": "eta", "values": ["1", "2"]})"),
       "unknown profile '--help'"},
      {"a varied list without values", PlanText("chainsim71", R"({"name": "eta", "values": []})"),
       "--vary eta has no values"},
      {"a grid of a thousand million points",
       PlanText("chainsim71", R"({"name": "eta", "values": [)" + thousand +
                                  R"(]}, {"name": "kappa", "values": [)" + thousand +
                                  R"(]}, {"name": "delta", "values": [)" + thousand + "]}"),
       "more than 1000000 points"},
      {"an option for a parameter",
       PlanText("chainsim71", R"({"name": "--output", "values": ["x"]})"), "unknown parameter"},
      {"a value that is no number",
       PlanText("chainsim71", R"({"name": "eta", "values": ["1e999"]})"), "eta=1e999"},
      {"fields of no kind", PlanText("chainsim71", R"({"name": "eta", "values": ["1"]})", "bogus"),
       "--fields"},
      {"no refresh kept",
       PlanText("chainsim71", R"({"name": "eta", "values": ["1"]})", "probability", "0"),
       "every is 0,"},
      {"every beyond 32 bits",
       PlanText("chainsim71", R"({"name": "eta", "values": ["1"]})", "probability", "1e10"),
       "every is 10000000000.0,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::ofstream(folder.File("sweep.json")) << c.plan;
    // Each of the three commands that read a plan must refuse the edited file the same way.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{Chainsim, "sweep", "run", folder.path()},
          std::vector<std::string>{Chainsim, "sweep", "collect", folder.path()},
          std::vector<std::string>{Chainsim, "sweep", "slurm", folder.path(), "--tasks", "1"}}) {
      SCOPED_TRACE(command[2]);
      // With a 60 s limit, a refusal returns well in time, while a command that tried to walk 10⁹
      // points would still be running.
      const ProcessResult refused = RunWithin(command, 60s);
      EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
      EXPECT_NE(refused.err.find(c.named), std::string::npos) << refused.err;
      EXPECT_NE(refused.err.find("sweep.json"), std::string::npos) << refused.err;
      // One newline means stderr holds a single line and nothing more: no trace and no usage text.
      EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "a refused plan makes nothing beside it";
  }
}

TEST(Sweep, CollectTakesEveryValueThePlanTakes) {
  const struct {
    const char* vary;
    std::vector<std::string> column;  // the varied column of summary.csv
  } cases[] = {
      {"initialScheme=StaggeredPhase,FlatReal", {"0", "1"}},
      {"eta=1e-310,1", {Exact(1e-310), "1"}},
  };
  // A named choice must appear in summary.csv as a number, StaggeredPhase as 0 and FlatReal as 1;
  // 1e-310 is below the smallest normal double, and collect must keep it and write all 17 digits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vary);
    TempFolder folder;
    const std::string sweep = folder.File("sweep");
    const ProcessResult plan = RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary",
                                           c.vary, "--set", "Max_t=1", "--out", sweep});
    ASSERT_EQ(plan.status, 0) << plan.err;
    const ProcessResult run = RunProcess({Chainsim, "sweep", "run", sweep, "-j", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    const ProcessResult collect = RunProcess({Chainsim, "sweep", "collect", sweep});
    ASSERT_EQ(collect.status, 0) << collect.err;
    const std::vector<std::vector<std::string>> summary = ReadCsv(sweep + "/summary.csv");
    ASSERT_EQ(summary.size(), 3u);
    for (size_t point = 0; point < 2; ++point) {
      // Column 1 holds the varied value and column 2 the end of the run.
      EXPECT_EQ(summary[point + 1][1], c.column[point]) << point;
      EXPECT_EQ(summary[point + 1][2], "completed") << point;
    }
  }
}

TEST(Sweep, TwoRunsOnOneFolderShareItsPointsAndLoseNone) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  const int points = 4;
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.6:1.2:4", "--set",
                        "Max_t=5", "--out", sweep})
                .status,
            0);
  // Every point is held at its first refresh until the gate opens, so that
  // the second run starts while the first holds a point, and takes points
  // of its own, however slow the machine is.
  const RunGate gate(folder);
  ChildProcess first({Chainsim, "sweep", "run", sweep, "-j", "1"}, {gate.Environment()});
  // A point counts as running while its .running.h5 file exists.
  const auto running = [&](int point) {
    return FileExists(sweep + "/points/" + fs::path(PointFile(sweep, point)).stem().string() +
                      ".running.h5");
  };
  ASSERT_TRUE(WaitUntil([&] { return running(0); }, 60s)) << "point 0 never started";
  ChildProcess second({Chainsim, "sweep", "run", sweep, "-j", "2"}, {gate.Environment()});
  // Point 0 is held by the first run, so the second run's two workers must claim points 1 and 2.
  EXPECT_TRUE(WaitUntil([&] { return running(1) && running(2); }, 60s))
      << "the second run took no points while the first held one";
  gate.Open();
  ASSERT_EQ(second.Wait(5min), 0) << second.Stderr();
  ASSERT_EQ(first.Wait(5min), 0) << first.Stderr();

  // Every point ran once, in one of the two runs.
  int done = 0;
  for (const std::string& out : {first.Stdout(), second.Stdout()}) {
    int count = 0;
    // sscanf returns 1 only when the output starts with the expected words and a count; the counts
    // of the two runs are summed.
    ASSERT_EQ(std::sscanf(out.c_str(), "points: %d done, 0 failed", &count), 1) << out;
    done += count;
  }
  EXPECT_EQ(done, points);
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(sweep + "/points"))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"000000.h5", "000001.h5", "000002.h5", "000003.h5"}))
      << "every point finished, and neither run left a claim behind";
  for (int point = 0; point < points; ++point) {
    EXPECT_EQ(ReadTextAttribute(PointFile(sweep, point), "end"), "completed") << point;
  }
}

TEST(Sweep, CollectOnAFullDiskFailsNamingTheSummaryAndLeavesNothingCut) {
  // Skipped unless the picture program is built, since the pictures are part of what must not be
  // left cut.
  if (!FileExists(fs::path(Chainsim).parent_path().string() + "/chainsim-pictures")) GTEST_SKIP();
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.5,1", "--set",
                        "Max_t=5", "--out", sweep})
                .status,
            0);
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "run", sweep}).status, 0);
  // Room for summary.csv (under 1 KiB) but not for summary.h5 (about 24 KiB)
  // nor for any picture (about 16 KiB).
  ChildProcess collect({Chainsim, "sweep", "collect", sweep}, {}, [] {
    // 14 << 10 is 14336 bytes, set as both the soft and the hard limit on the size of any file the
    // process writes; the limit carries over to programs it starts.
    const rlimit limit = {14 << 10, 14 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    // With SIGXFSZ ignored, a write past the limit fails with an error the program can report,
    // instead of the signal ending it.
    signal(SIGXFSZ, SIG_IGN);
  });
  const int status = collect.Wait(2min);
  const std::string error = collect.Stderr();
  EXPECT_EQ(status, 1) << error;
  EXPECT_FALSE(collect.EndedBySignal()) << error;
  EXPECT_NE(error.find("cannot write " + sweep + "/summary.h5"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(sweep + "/summary.h5")) << "no damaged summary is left";
  for (const auto& entry : fs::directory_iterator(sweep)) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
        << "a temporary is left: " << entry.path();
  }
  if (fs::exists(sweep + "/summary")) {
    EXPECT_TRUE(fs::is_empty(sweep + "/summary")) << "neither a cut picture nor a temporary one";
  }
}

TEST(Sweep, PointsStopWhenTheSweepIsKilled) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.5,1", "--set",
                        "Max_t=5", "--precision", "exact", "--out", sweep})
                .status,
            0);
  // Held by a gate never opened: only a stop ends the points.
  const RunGate gate(folder);
  const auto running = [&](int point) {
    return sweep + "/points/" + fs::path(PointFile(sweep, point)).stem().string() + ".running.h5";
  };
  const auto endOf = [&](int point) -> std::string {
    // Turns off HDF5's printing of its error stack, since a file still being written is expected
    // to fail to read for a while.
    H5::Exception::dontPrint();
    try {
      return ReadTextAttribute(running(point), "end");
    } catch (const H5::Exception&) {
      return "";  // still being written
    }
  };
  ChildProcess run({Chainsim, "sweep", "run", sweep, "-j", "2"}, {gate.Environment()});
  ASSERT_TRUE(WaitUntil([&] { return FileExists(running(0)) && FileExists(running(1)); }, 60s))
      << "the points did not start";
  // SIGKILL cannot be caught, so the sweep has no chance to stop its points; they must notice on
  // their own that it is gone.
  run.Signal(SIGKILL);
  // This only reaps the sweep; its status is not checked.
  run.Wait(30s);
  EXPECT_TRUE(WaitUntil([&] { return endOf(0) == "stopped" && endOf(1) == "stopped"; }, 60s))
      << "the points ran on after their sweep was killed: " << endOf(0) << ", " << endOf(1);
}

TEST(Sweep, ALogRangeIsKeptFromThePlanToThePictures) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // kappa=0.5:8:3:log asks for three values spaced evenly in log, 0.5, 2 and 8, each 4 times the
  // one before.
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "kappa=0.5:8:3:log",
                        "--vary", "eta=0.2,0.4", "--set", "Max_t=3", "--out", sweep})
                .status,
            0);
  const nlohmann::json json = nlohmann::json::parse(ReadFile(sweep + "/sweep.json"));
  EXPECT_EQ(json["varied"][0]["scale"], "log") << json["varied"][0].dump();
  EXPECT_EQ(json["varied"][0]["values"][1], 2.0);
  // Only a log axis carries a scale entry.
  EXPECT_FALSE(json["varied"][1].contains("scale"));
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "run", sweep, "-j", "2"}).status, 0);

  // P=10 names the P column of the summary; Q, used below, names none.
  const ProcessResult collect =
      RunProcess({Chainsim, "sweep", "collect", sweep, "--format", "png,svg", "--contour", "P=10"});
  ASSERT_EQ(collect.status, 0) << collect.err;
  const SweepSummary summary = ReadSweepSummary(sweep + "/summary.h5");
  // One flag per axis in plan order: kappa is log, eta is linear.
  EXPECT_EQ(summary.logAxes, (std::vector<char>{1, 0}));
  EXPECT_EQ(summary.axes[0], (std::vector<double>{0.5, 2, 8}));
  EXPECT_EQ(summary.precision, "double");
  EXPECT_NE(std::find(summary.shared.begin(), summary.shared.end(), "Max_t = 3"),
            summary.shared.end());
  if (FileExists(fs::path(Chainsim).parent_path().string() + "/chainsim-pictures")) {
    EXPECT_TRUE(FileExists(sweep + "/summary/P.png"));
    EXPECT_TRUE(FileExists(sweep + "/summary/P.svg"));
    const ProcessResult unknown =
        RunProcess({Chainsim, "sweep", "collect", sweep, "--contour", "Q=10"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("--contour Q"), std::string::npos) << unknown.err;
  }
  // An unknown format gets status 2, while the unknown contour column above gets 1.
  EXPECT_EQ(RunProcess({Chainsim, "sweep", "collect", sweep, "--format", "gif"}).status, 2);
}

TEST(Sweep, APointThatCrashesItsWorkerFailsWithTheSignalAndTheRestFinish) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  const int points = 6;
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.5:1:6", "--set",
                        "Max_t=5", "--out", sweep})
                .status,
            0);
  // One worker: the points after the crash can only run on its replacement.
  const ProcessResult run =
      RunProcess({Chainsim, "sweep", "run", sweep, "-j", "1"}, {"CHAINSIM_TEST_CRASH_POINT=2"});
  // CHAINSIM_TEST_CRASH_POINT=2 makes the worker running point 2 crash, and one failed point gives
  // the run status 1.
  EXPECT_EQ(run.status, 1) << run.err;
  // Five done and one failed: the crash costs only point 2.
  EXPECT_NE(run.out.find("5 done, 1 failed"), std::string::npos) << run.out;
  const std::string failure = ReadFile(sweep + "/failed/000002.txt");
  // Only the first line of the failure text is searched, so SIGSEGV must be named there.
  EXPECT_NE(failure.substr(0, failure.find('\n')).find("SIGSEGV"), std::string::npos) << failure;
  for (int point = 0; point < points; ++point) {
    EXPECT_EQ(FileExists(PointFile(sweep, point)), point != 2) << point;
  }
  EXPECT_TRUE(Leftovers(sweep).empty());

  const ProcessResult status = RunProcess({Chainsim, "sweep", "status", sweep});
  EXPECT_EQ(status.status, 1) << "not all done";
  EXPECT_NE(status.out.find("5 of 6 done, 1 failed, 0 running, 0 not started"), std::string::npos)
      << status.out;
  EXPECT_NE(status.out.find("failed 000002: point 2: the worker running it was killed by signal"),
            std::string::npos)
      << status.out;

  // Without the fault the failed point runs again, in a run of its own.
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "run", sweep}).status, 0);
  // After a run without the crash variable, status must count all six points done and exit 0.
  const ProcessResult done = RunProcess({Chainsim, "sweep", "status", sweep});
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_NE(done.out.find("6 of 6 done, 0 failed"), std::string::npos) << done.out;
}

TEST(Sweep, APointStoppedAloneEndsTheRunWithTheStopsStatusAndGoesOnWhenRunAgain) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  // Point 2 overflows at once: a failure beside the stop must not hide it.
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "wPrime=0.5,1,-1e4,2",
                        "--set", "Max_t=3", "--out", sweep})
                .status,
            0);
  // CHAINSIM_TEST_STOP_POINT=1 stops point 1 by itself, with no signal sent to the sweep.
  const ProcessResult run =
      RunProcess({Chainsim, "sweep", "run", sweep, "-j", "1"}, {"CHAINSIM_TEST_STOP_POINT=1"});
  EXPECT_EQ(run.status, 128 + SIGTERM) << "a job array's task requeues itself on it: " << run.err;
  // Two done can only be points 0 and 3, so the run went on past the stopped point and still ran
  // point 3.
  EXPECT_EQ(run.out, "points: 2 done, 1 failed, 1 stopped (run again to continue)\n");
  const std::string stopped = sweep + "/points/000001.running.h5";
  // The stopped point's temporary stays, marked stopped, for the next run to continue from.
  ASSERT_TRUE(FileExists(stopped));
  EXPECT_EQ(ReadTextAttribute(stopped, "end"), "stopped");
  EXPECT_FALSE(FileExists(sweep + "/failed/000001.txt"));

  const ProcessResult again = RunProcess({Chainsim, "sweep", "run", sweep, "-j", "1"});
  EXPECT_EQ(again.status, 1) << "point 2 fails again: " << again.err;
  // Only points 1 and 2 are left: point 1 continues and completes, and point 2 fails again.
  EXPECT_EQ(again.out, "points: 1 done, 1 failed\n");
  EXPECT_EQ(ReadTextAttribute(PointFile(sweep, 1), "end"), "completed");
  EXPECT_EQ(ReadIntAttribute(PointFile(sweep, 1), "resumptions"), 1);
}

TEST(Sweep, StatusCountsThePointsALiveRunHoldsAndThoseLeftToContinue) {
  TempFolder folder;
  const std::string sweep = folder.File("sweep");
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary", "eta=0.5:1:4", "--set",
                        "Max_t=5", "--precision", "exact", "--out", sweep})
                .status,
            0);
  const ProcessResult fresh = RunProcess({Chainsim, "sweep", "status", sweep});
  EXPECT_EQ(fresh.status, 1);
  // Freshly planned, all four points are not started, and status exits 1 because not all of them
  // are done.
  EXPECT_EQ(fresh.out, "points: 0 of 4 done, 0 failed, 0 running, 4 not started\n");

  // Two points held by a gate never opened: the status sees them held,
  // then, once the run is stopped, left to continue from their files.
  const RunGate gate(folder);
  ChildProcess run({Chainsim, "sweep", "run", sweep, "-j", "2"}, {gate.Environment()});
  // Each poll runs sweep status anew and looks for the text in its output.
  const auto count = [&](const std::string& what) {
    return RunProcess({Chainsim, "sweep", "status", sweep}).out.find(what) != std::string::npos;
  };
  EXPECT_TRUE(WaitUntil([&] { return count("2 running, 2 not started"); }, 60s));
  ASSERT_TRUE(WaitUntil(
      [&] {
        return FileExists(sweep + "/points/000000.running.h5") &&
               FileExists(sweep + "/points/000001.running.h5");
      },
      60s));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(60s), 128 + SIGTERM);
  EXPECT_EQ(run.Stdout(),
            "points: 0 done, 0 failed, 2 stopped (run again to continue); stopped by SIGTERM\n");
  const ProcessResult stopped = RunProcess({Chainsim, "sweep", "status", sweep});
  // Stopped points count as not started, and those with a stopped file are also shown as left to
  // continue.
  EXPECT_EQ(stopped.out,
            "points: 0 of 4 done, 0 failed, 0 running, 4 not started (2 to continue)\n");
  // A folder that has a finished file's name is no finished point.
  fs::create_directories(PointFile(sweep, 3));
  EXPECT_EQ(RunProcess({Chainsim, "sweep", "status", sweep}).out, stopped.out);
  EXPECT_EQ(RunProcess({Chainsim, "sweep", "status", folder.File("none")}).status, 2)
      << "a folder without a plan";
}

// A state start named as the user typed it, relative to where they stood,
// must still be found by a job script (which works in the sweep's folder)
// and by sweep run from anywhere else; a state file replaced after the plan
// would make the runs another sweep, so they refuse it.
TEST(Sweep, AStateStartGivenByARelativePathRunsFromAnyFolderAndRefusesAChangedFile) {
  TempFolder folder;
  const std::string there = folder.path();
  ASSERT_EQ(RunProcess({Chainsim, "run", "chainsim71", "--steps", "20", "--state-out",
                        folder.File("relaxed.state"), "--quiet"})
                .status,
            0);
  fs::create_directories(folder.File("elsewhere"));
  const auto in = [&](const std::string& where, const std::string& command) {
    // Runs a shell command after a cd into where, so relative paths resolve from there; each path
    // is wrapped in single quotes.
    return RunProcess({"/bin/sh", "-c", "cd '" + where + "' && " + command});
  };
  // state:relaxed.state is relative to there, the folder the plan is made in.
  const ProcessResult plan =
      in(there, "'" + Chainsim +
                    "' sweep plan chainsim71 --vary seed=1,2 --set temperature=0.01 --set "
                    "Max_t=1 --initial state:relaxed.state --out relst");
  ASSERT_EQ(plan.status, 0) << plan.err;
  const std::string sweep = folder.File("relst");
  // canonical gives the absolute path with links resolved, the form the points are expected to
  // record.
  const std::string state = fs::canonical(folder.File("relaxed.state")).string();
  ASSERT_EQ(RunProcess({Chainsim, "sweep", "slurm", sweep, "--tasks", "2"}).status, 0);

  // Task 0 of the array as Slurm starts it, in the sweep's folder.
  const ProcessResult task = in(sweep,
                                "SLURM_ARRAY_JOB_ID=7 SLURM_ARRAY_TASK_ID=0 "
                                "SLURM_ARRAY_TASK_COUNT=2 bash sweep.sbatch");
  // The environment Slurm gives task 0 of a two-task array, with sweep.sbatch run by bash inside
  // the sweep's folder.
  EXPECT_EQ(task.status, 0) << task.out << task.err;
  EXPECT_TRUE(FileExists(PointFile(sweep, 0))) << task.out << task.err;
  // From a sibling folder, ../relst reaches the same sweep, and the recorded state path must still
  // resolve.
  const ProcessResult run = in(folder.File("elsewhere"), "'" + Chainsim + "' sweep run ../relst");
  EXPECT_EQ(run.status, 0) << run.err;
  for (int point : {0, 1}) {
    ASSERT_TRUE(FileExists(PointFile(sweep, point))) << point;
    EXPECT_EQ(ReadTextAttribute(PointFile(sweep, point), "initial"), "state:" + state);
    // Each point records the SHA-256 of the state file it started from, which lets a later run
    // tell that the file was replaced.
    EXPECT_EQ(ReadTextAttribute(PointFile(sweep, point), "initialSha256"),
              Sha256Hex(ReadFile(state)));
  }

  // Another state in the file's place: the point left to run refuses it.
  fs::remove(PointFile(sweep, 1));
  // With point 1's file removed, point 1 is left to run again; this 10-step run then writes a
  // different state at the same path.
  ASSERT_EQ(RunProcess({Chainsim, "run", "chainsim71", "--steps", "10", "--state-out",
                        folder.File("relaxed.state"), "--quiet"})
                .status,
            0);
  const ProcessResult changed = RunProcess({Chainsim, "sweep", "run", sweep});
  EXPECT_NE(changed.status, 0);
  EXPECT_NE(changed.err.find("changed since the sweep was planned"), std::string::npos)
      << changed.err;
  // The refused point leaves no finished file.
  EXPECT_FALSE(FileExists(PointFile(sweep, 1)));
}
