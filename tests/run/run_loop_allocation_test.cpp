// The time loop allocates nothing: every store it touches is static.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "core/chain_state.h"
#include "profiles/program_profile.h"
#include "run/run_sequence.h"
#include "tests/support/reset_records.h"

namespace {
bool counting = false;
long allocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

/// Counts the allocations from the first refresh on.
class CountingFrontEnd : public RunFrontEnd {
 public:
  void DrawStartProfiles() override { counting = true; }
  void DrawFinalProfile() override { counting = false; }
};

}  // namespace

TEST(RunTimeLoop, AllocatesNothingWhileItRuns) {
  ResetRecordsForTesting();
  CountingFrontEnd frontEnd;
  allocations = 0;
  const LoopOutcome outcome = PerformRun(Chainsim101Profile, frontEnd, 2000);
  EXPECT_EQ(outcome.stepsMade, 2000);
  EXPECT_EQ(allocations, 0);
}
