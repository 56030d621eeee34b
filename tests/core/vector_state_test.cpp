/*
 * Checks that clearing the upper vector halves after dirtying them leaves the processor reporting
 * them unused, skipping where that state cannot be read.
 */
#include "core/vector_state.h"

#include <gtest/gtest.h>

#include "tests/support/dirty_vector_state.h"

TEST(VectorState, ClearingMarksTheUpperHalvesUnused) {
  if (!CanReadVectorStateInUse()) GTEST_SKIP() << "the processor does not report XINUSE";
  DirtyUpperVectorHalves();
  if (!UpperVectorHalvesInUse()) GTEST_SKIP() << "the processor does not track the upper halves";
  ClearUpperVectorHalves();
  EXPECT_FALSE(UpperVectorHalvesInUse());
}
