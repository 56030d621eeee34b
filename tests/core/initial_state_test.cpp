#include "core/initial_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/chain_state.h"
#include "tests/support/small_model.h"

namespace {

struct InitialCase {
  int32_t N;
  double wSquared;
  InitialScheme scheme;
  float re0;
  float im0;
  float u;
  double normMinusOne;
};

double LoadedNorm() {
  double sum = 0.0;
  for (int32_t n = 0; n < ModelParams.N; ++n) {
    const double re = ChainState.stateTable[CurrentSlot][4 * n];
    const double im = ChainState.stateTable[CurrentSlot][4 * n + 1];
    sum += re * re + im * im;
  }
  return sum;
}

}  // namespace

TEST(InitialState, ProgramsStartFromTheirStagedValues) {
  const InitialCase cases[] = {
      {101, 0.0001, InitialScheme::StaggeredPhase, 0.070359752f, -0.070359752f, -99.009895f,
       -8.2e-8},
      {201, 1.0, InitialScheme::StaggeredPhase, 0.049875468f, -0.049875468f, -0.0049751243f,
       4.9e-8},
      {71, 1.0, InitialScheme::FlatReal, 0.11867817f, 0.0f, -0.014084508f, 2.8e-8},
  };
  for (const InitialCase& c : cases) {
    SCOPED_TRACE(c.N);
    SmallModel{.N = c.N, .wSquared = c.wSquared}.Install();
    BuildInitialState(c.scheme);
    LoadInitialState();
    for (int32_t n = 0; n < c.N; ++n) {
      const float sign = (c.scheme == InitialScheme::StaggeredPhase && n % 2 == 1) ? -1.0f : 1.0f;
      ASSERT_FLOAT_EQ(initRe[n], sign * c.re0) << n;
      ASSERT_FLOAT_EQ(initIm[n], sign * c.im0) << n;
      ASSERT_FLOAT_EQ(initU[n], c.u) << n;
      ASSERT_EQ(initV[n], 0.0f);
    }
    EXPECT_NEAR(LoadedNorm() - 1.0, c.normMinusOne, 0.05e-8);
  }
}

TEST(InitialState, SlotZeroHoldsTheWidenedSingleValuesAndNothingElse) {
  SmallModel{.N = 13, .wSquared = 0.25, .etaII0 = 0.125}.Install();
  BuildInitialState(InitialScheme::StaggeredPhase);
  LoadInitialState();
  const double* current = ChainState.stateTable[CurrentSlot];
  for (int32_t n = 0; n < 13; ++n) {
    EXPECT_EQ(current[4 * n], static_cast<double>(initRe[n]));
    EXPECT_EQ(current[4 * n + 1], static_cast<double>(initIm[n]));
    EXPECT_EQ(current[4 * n + 2], static_cast<double>(initU[n]));
    EXPECT_EQ(current[4 * n + 3], 0.0);
    EXPECT_EQ(ModelParams.etaII[n], 0.125);
  }
  EXPECT_EQ(current[4 * 13], 0.0);
  EXPECT_EQ(ModelParams.etaII[13], 0.0);
  for (int32_t j = 0; j < 4 * 13; ++j) EXPECT_EQ(ChainState.stateTable[NextSlot][j], 0.0);
}

TEST(InitialState, EverySiteStartsAtItsOscillatorsEquilibrium) {
  for (InitialScheme scheme : {InitialScheme::StaggeredPhase, InitialScheme::FlatReal}) {
    SmallModel{.N = 171, .wSquared = 1.0}.Install();
    BuildInitialState(scheme);
    const double flat = refAmplitude[0] * refAmplitude[0];
    for (int32_t n = 0; n < 171; ++n) {
      const double probability = double(initRe[n]) * initRe[n] + double(initIm[n]) * initIm[n];
      EXPECT_NEAR(initU[n] + probability / 1.0, 0.0, 1e-9) << n;
      EXPECT_EQ(refAmplitude[n] * refAmplitude[n], flat);
    }
    EXPECT_NEAR(flat, 1.0 / 171, 1e-18);
  }
}
