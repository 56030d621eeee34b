// Chains are independent values: two of them step side by side in one
// process, and a run made twice gives the same bits twice.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "profiles/program_profile.h"
#include "run/run_loop.h"

namespace {

/// Slot 0 of the reference state after 1000 steps of the profile
/// ("chainsim101") or of its double run ("chainsim101.double").
std::vector<double> ReferenceState(const std::string& run) {
  std::ifstream file(std::string(CHAINSIM_REFERENCE_DIR) + "/" + run + ".1000.state");
  std::vector<double> state;
  int index = 0;
  std::string hex;
  while (file >> index >> hex) {
    const uint64_t bits = std::stoull(hex, nullptr, 16);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    state.push_back(value);
  }
  return state;
}

bool SameBits(std::span<const double> a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), b.size() * sizeof(double)) == 0;
}

}  // namespace

TEST(ChainRuns, TwoChainsSteppedAlternatelyEachEndWhereTheyEndAlone) {
  Chain big = ProgramChain(Chainsim101Profile);
  Chain small = ProgramChain(Chainsim71Profile);
  RunObserver nobody;
  const StopToken never;
  // Turns of different lengths, so that neither chain's refreshes line up
  // with the other's.
  for (int turn = 0; turn < 10; ++turn) {
    RunTimeLoop(big, nobody, never, 100);
    RunTimeLoop(small, nobody, never, turn % 2 == 0 ? 70 : 130);
  }
  EXPECT_TRUE(SameBits(big.State(), ReferenceState("chainsim101")));
  EXPECT_TRUE(SameBits(small.State(), ReferenceState("chainsim71")));
  EXPECT_EQ(big.T(), small.T());
}

TEST(ChainRuns, ADoubleRunInTurnsEndsInItsOwnReferenceState) {
  // Each turn loads the state into the double path's columns and copies it
  // back at its end; turns that end between refreshes must lose nothing.
  Chain chain = ProgramChain(Chainsim101Profile, Precision::Double);
  RunObserver nobody;
  const StopToken never;
  for (int32_t turn : {1, 99, 250, 650}) RunTimeLoop(chain, nobody, never, turn);
  EXPECT_TRUE(SameBits(chain.State(), ReferenceState("chainsim101.double")));
  EXPECT_FALSE(SameBits(chain.State(), ReferenceState("chainsim101")));
}

TEST(ChainRuns, TwoChainsOnTwoThreadsEachEndWhereTheyEndAlone) {
  Chain big = ProgramChain(Chainsim101Profile);
  Chain small = ProgramChain(Chainsim71Profile);
  auto run = [](Chain& chain) {
    RunObserver nobody;
    const StopToken never;
    RunTimeLoop(chain, nobody, never, 1000);
  };
  std::thread first(run, std::ref(big));
  std::thread second(run, std::ref(small));
  first.join();
  second.join();
  EXPECT_TRUE(SameBits(big.State(), ReferenceState("chainsim101")));
  EXPECT_TRUE(SameBits(small.State(), ReferenceState("chainsim71")));
}

TEST(ChainRuns, ARunMadeTwiceInOneProcessGivesTheSameBits) {
  RunObserver nobody;
  const StopToken never;
  Chain first = ProgramChain(Chainsim71Profile);
  const LoopOutcome one = RunTimeLoop(first, nobody, never, 500);
  Chain second = ProgramChain(Chainsim71Profile);
  EXPECT_EQ(second.T(), 0.0) << "a new run starts at t = 0";
  const LoopOutcome two = RunTimeLoop(second, nobody, never, 500);
  EXPECT_EQ(one.stepsMade, two.stepsMade);
  EXPECT_EQ(std::memcmp(&one.SumBi2, &two.SumBi2, sizeof(double)), 0);
  EXPECT_EQ(first.T(), second.T());
  EXPECT_TRUE(SameBits(second.State(), {first.State().begin(), first.State().end()}));
}

TEST(ProgramChain, HoldsTheProfilesInitialStateAndDerivedValues) {
  struct Case {
    const ProgramProfile* profile;
    double kappaW2;
    int32_t Nt;
  };
  for (const Case& c :
       {Case{&Chainsim101Profile, 0.0004, 999999}, Case{&Chainsim71Profile, 2.0, 499999}}) {
    const Chain chain = ProgramChain(*c.profile);
    EXPECT_EQ(chain.Sites(), c.profile->ModelParams.N);
    EXPECT_EQ(chain.Params().kappaW2, c.kappaW2);
    EXPECT_EQ(chain.Params().Nt, c.Nt);
    EXPECT_EQ(chain.T(), 0.0);
    EXPECT_NE(chain.State()[0], 0.0) << "the initial state is loaded";
  }
}
