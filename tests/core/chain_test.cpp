// A chain is a value sized to its N: it takes memory in proportion to its
// sites, refuses sizes it cannot have, and steps at the largest size.
#include "core/chain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/equations.h"
#include "core/observables.h"
#include "tests/support/small_model.h"

namespace {
size_t bytesAllocated = 0;
}  // namespace

void* operator new(std::size_t size) {
  bytesAllocated += size;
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

size_t BytesOfAChain(int32_t N) {
  const ModelParamsRecord params = SmallModel{.N = N}.Params();
  const size_t before = bytesAllocated;
  const Chain chain(params);
  return bytesAllocated - before;
}

}  // namespace

TEST(Chain, TakesMemoryInProportionToItsSites) {
  // Seven arrays of 4N doubles and three of N: 248 bytes a site.
  const size_t small = BytesOfAChain(71);
  EXPECT_LT(small, 20 * 1024u) << "a chain of 71 sites takes kilobytes";
  EXPECT_EQ(small, 71u * 248);
  EXPECT_EQ(BytesOfAChain(142), 2 * small);
  EXPECT_EQ(BytesOfAChain(MaxSites), static_cast<size_t>(MaxSites) * 248);
}

TEST(Chain, RefusesSizesOutsideTwoToMaxSites) {
  for (int32_t N : {-1, 0, 1, MaxSites + 1}) {
    EXPECT_THROW(Chain(SmallModel{.N = N}.Params()), std::invalid_argument) << N;
  }
  EXPECT_NO_THROW(Chain(SmallModel{.N = 2}.Params()));
}

TEST(Chain, OfMaxSitesSteps) {
  Chain chain = SmallModel{.N = MaxSites, .wPrime = 0.3, .delta = 1e-4}.Make();
  FillRandomState(chain, 3);
  chain.Advance(3);
  ASSERT_TRUE(std::isfinite(chain.Norm()));
  EXPECT_EQ(chain.Tilts().back(), TiltOf(chain.Params(), MaxSites - 1));
  for (double value : chain.State()) ASSERT_TRUE(std::isfinite(value));
}
