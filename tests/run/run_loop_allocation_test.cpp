// The time loop allocates nothing: every array it touches belongs to the chain.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "profiles/program_profile.h"
#include "run/run_loop.h"

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Where GCC inlines these into a new-expression it takes free() for a
// mismatch with the standard operator new, not seeing the one above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

/// Counts the allocations from the start of the loop to its end.
class CountingObserver : public RunObserver {
 public:
  void RunStarts(const Chain&) override { counting = true; }
  void RunEnds(const Chain&, const LoopOutcome&) override { counting = false; }
};

}  // namespace

TEST(RunTimeLoop, AllocatesNothingWhileItRuns) {
  Chain chain = ProgramChain(Chainsim101Profile);
  CountingObserver observer;
  const StopToken never;
  allocations = 0;
  const LoopOutcome outcome = RunTimeLoop(chain, observer, never, 2000);
  EXPECT_EQ(outcome.stepsMade, 2000);
  EXPECT_EQ(allocations, 0);
}

TEST(RunTimeLoop, AllocatesNothingWhileADoubleChainRuns) {
  Chain chain = ProgramChain(Chainsim101Profile, Precision::Double);
  CountingObserver observer;
  const StopToken never;
  allocations = 0;
  const LoopOutcome outcome = RunTimeLoop(chain, observer, never, 2000);
  EXPECT_EQ(outcome.stepsMade, 2000);
  EXPECT_EQ(allocations, 0);
}
