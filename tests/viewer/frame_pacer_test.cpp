// The pacing of the viewer's frames by the processor time they cost.
#include "viewer/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

struct PacerCase {
  const char* name;
  double share;
  double frameCost;  // processor seconds the last frame cost
  double waited;     // wall seconds since it was drawn
  bool due;
};

TEST(FramePacer, WaitsForTheCostOfTheLastFrameOverItsShare) {
  const PacerCase cases[] = {
      {"a frame of 2 ms at 5 % waits 40 ms", 0.05, 0.002, 0.039, false},
      {"and is then due", 0.05, 0.002, 0.041, true},
      {"a dearer frame waits longer", 0.05, 0.010, 0.150, false},
      {"a whole processor draws whenever asked", 1.0, 0.002, 0.002, true},
      {"a frame that cost nothing: due at once", 0.05, 0.0, 0.0, true},
  };
  for (const PacerCase& c : cases) {
    SCOPED_TRACE(c.name);
    FramePacer pacer(c.share);
    // An origin far from zero, as a process's clock has.
    const double wall = 5000.25;
    pacer.Drawn(wall, c.frameCost);
    EXPECT_EQ(pacer.Due(wall + c.waited), c.due);
  }
}

TEST(FramePacer, CountsFromTheLastFrameDrawn) {
  FramePacer pacer(0.1);
  EXPECT_TRUE(pacer.Due(0)) << "the first frame waits for none";
  pacer.Drawn(10, 0.1);
  EXPECT_FALSE(pacer.Due(10.5));
  // A cheaper frame drawn later sets the wait anew.
  pacer.Drawn(10.6, 0.01);
  EXPECT_FALSE(pacer.Due(10.69));
  EXPECT_TRUE(pacer.Due(10.71));
}

}  // namespace
