// The pacing of the viewer's frames by the processor time they cost.
#include "viewer/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

struct PacerCase {
  const char* name;
  double share;
  double frameCost;  // processor seconds the thread spent since the last frame
  double waited;     // wall seconds since the last frame
  bool due;
};

TEST(FramePacer, WaitsForTheCostOfTheLastFrameOverItsShare) {
  const PacerCase cases[] = {
      {"a frame of 2 ms at 5 % waits 40 ms", 0.05, 0.002, 0.039, false},
      {"and is then due", 0.05, 0.002, 0.041, true},
      {"a dearer frame waits longer", 0.05, 0.010, 0.150, false},
      {"a whole processor draws whenever asked", 1.0, 0.002, 0.002, true},
      {"nothing spent: due at once", 0.05, 0.0, 0.0, true},
  };
  for (const PacerCase& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(c.share);
    // Origins far from zero, as a process's clocks are.
    const double wall = 5000.25, processor = 3.5;
    pacer.Drawn(wall, processor);
    EXPECT_EQ(pacer.Due(wall + c.waited, processor + c.frameCost), c.due);
  }
}

TEST(FramePacer, CountsFromTheLastFrameDrawn) {
  FramePacer pacer(0.1);
  pacer.Drawn(10, 1);
  EXPECT_FALSE(pacer.Due(10.5, 1.1));
  // A frame drawn later with the cost paid resets the count.
  pacer.Drawn(11, 1.1);
  EXPECT_TRUE(pacer.Due(11, 1.1));
  EXPECT_FALSE(pacer.Due(11.05, 1.11));
  EXPECT_TRUE(pacer.Due(11.11, 1.11));
}

}  // namespace
