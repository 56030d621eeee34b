// Seeded bit flips in the files a stopped run and a finished sweep point
// leave, given to `run --resume`, to the scan of `sweep run` and to `sweep
// collect`: each ends within its deadline with status 0 or 2 and, when it
// refuses or leaves a gap, says why; never a signal, a hang or a crash of
// chainsim. The seed is fixed, so a failure repeats.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "tests/support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Chainsim = CHAINSIM_BIN;

/// Flips per target: 150 in all over the three.
constexpr int Flips = 50;
/// A reader gets 3 s (a hang inside HDF5 costs that); a case ends well
/// within this.
constexpr auto CaseDeadline = 30s;
const std::vector<std::string> ShortReads = {"CHAINSIM_READ_SECONDS=3"};

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

/// The file with one bit flipped: half of the draws within the first 16 KiB,
/// where HDF5 keeps the file's structure, the rest anywhere.
std::string Flipped(const std::string& bytes, std::mt19937& draw) {
  const size_t structure = std::min<size_t>(bytes.size(), 16 * 1024);
  const size_t span = std::bernoulli_distribution(0.5)(draw) ? structure : bytes.size();
  const size_t place = std::uniform_int_distribution<size_t>(0, span - 1)(draw);
  std::string flipped = bytes;
  flipped[place] = static_cast<char>(flipped[place] ^ (1 << (draw() % 8)));
  return flipped;
}

struct Outcome {
  int status;
  bool signalled;
  std::string err;
};

Outcome RunCase(const std::vector<std::string>& argv) {
  ChildProcess child(argv, ShortReads);
  const int status = child.Wait(CaseDeadline);
  return {status, child.EndedBySignal(), child.Stderr()};
}

/// A one-point sweep of chainsim71 to t = 3 in `folder`, planned.
void PlanOnePoint(const std::string& folder) {
  const ProcessResult plan = RunProcess({Chainsim, "sweep", "plan", "chainsim71", "--vary",
                                         "eta=0.8", "--set", "Max_t=3", "--out", folder});
  ASSERT_EQ(plan.status, 0) << plan.err;
}

class BitFlips : public ::testing::Test {
 protected:
  void SetUp() override {
    sweep_ = folder_.File("sweep");
    PlanOnePoint(sweep_);
    // A finished point, and the same point stopped after 150 of its steps.
    const ProcessResult run = RunProcess({Chainsim, "sweep", "run", sweep_});
    ASSERT_EQ(run.status, 0) << run.err;
    finished_ = ReadFile(sweep_ + "/points/000000.h5");
    const std::string stopped = folder_.File("stopped.h5");
    const ProcessResult part =
        RunProcess({Chainsim, "run", "chainsim71", "--set", "Max_t=3", "--set", "eta=0.8",
                    "--precision", "double", "--steps", "150", "--output", stopped, "--quiet"});
    ASSERT_EQ(part.status, 0) << part.err;
    stopped_ = ReadFile(stopped);
  }

  static void ExpectNamedEnd(const Outcome& outcome, const std::string& what) {
    EXPECT_FALSE(outcome.signalled) << what << outcome.err;
    EXPECT_TRUE(outcome.status == 0 || outcome.status == 2) << outcome.status << " " << outcome.err;
    if (outcome.status == 2) {
      EXPECT_EQ(outcome.err.rfind("chainsim: error: ", 0), 0u) << outcome.err;
    }
  }

  TempFolder folder_;
  std::string sweep_;
  std::string finished_;
  std::string stopped_;
};

TEST_F(BitFlips, InAStoppedFileGivenToResumeEndInAContinuationOrANamedRefusal) {
  std::mt19937 draw(23);
  int refused = 0;
  for (int flip = 0; flip < Flips; ++flip) {
    SCOPED_TRACE(flip);
    const std::string copy = folder_.File("flipped.h5");
    WriteBytes(copy, Flipped(stopped_, draw));
    const Outcome outcome = RunCase({Chainsim, "run", "--resume", copy, "--quiet"});
    ExpectNamedEnd(outcome, "resume: ");
    if (outcome.status == 2) {
      ++refused;
      EXPECT_NE(outcome.err.find("--resume " + copy + ": "), std::string::npos) << outcome.err;
    }
  }
  EXPECT_GT(refused, 0) << "no flip was found out: the fuzz tests nothing";
}

TEST_F(BitFlips, InALeftoverOfTheSweepScanEndInAContinuedOrARecomputedPoint) {
  std::mt19937 draw(2323);
  const std::string running = sweep_ + "/points/000000.running.h5";
  const std::string finished = sweep_ + "/points/000000.h5";
  for (int flip = 0; flip < Flips; ++flip) {
    SCOPED_TRACE(flip);
    fs::remove(finished);
    WriteBytes(running, Flipped(stopped_, draw));
    const Outcome outcome = RunCase({Chainsim, "sweep", "run", sweep_});
    ExpectNamedEnd(outcome, "sweep run: ");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(FileExists(finished)) << "a damaged leftover is run again, not lost";
  }
}

TEST_F(BitFlips, InAFinishedPointGivenToCollectEndInARowOrAGapWithItsReason) {
  std::mt19937 draw(232323);
  const std::string finished = sweep_ + "/points/000000.h5";
  int gaps = 0;
  for (int flip = 0; flip < Flips; ++flip) {
    SCOPED_TRACE(flip);
    WriteBytes(finished, Flipped(finished_, draw));
    const Outcome outcome = RunCase({Chainsim, "sweep", "collect", sweep_});
    ExpectNamedEnd(outcome, "collect: ");
    const std::string csv = ReadFile(sweep_ + "/summary.csv");
    if (csv.find(",damaged,") != std::string::npos) {
      ++gaps;
      EXPECT_NE(outcome.err.find("point 0 is a gap: cannot read " + finished), std::string::npos)
          << outcome.err;
    } else {
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_NE(csv.find(",completed,"), std::string::npos) << csv;
    }
  }
  EXPECT_GT(gaps, 0) << "no flip was found out: the fuzz tests nothing";
}

}  // namespace
