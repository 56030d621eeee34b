/*
 * Builds each program's staged single-precision starting values for a chain, loads them, and
 * checks them against known numbers. BuildInitialState must run first, and its InitialStaging is
 * then passed to LoadInitialState, which writes the chain's double state. Each site takes four
 * values in the state: real part, imaginary part, u, then v. The tests cover the staged values per
 * scheme, their exact widening into the state, the oscillator equilibrium at every site, an
 * overflow fault and the scheme names.
 */
#include "core/initial_state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/float_env.h"
#include "tests/support/small_model.h"

namespace {

// One scheme's expected staging: the site-0 amplitude parts and u as floats, and how far the
// loaded norm sits from 1 once the floats' rounding is summed.
struct InitialCase {
  int32_t N;
  double wSquared;
  InitialScheme scheme;
  float re0;
  float im0;
  float u;
  double normMinusOne;
};

// Sums re² + im² over all sites, reading the first two of each site's four values, so a normalised
// state gives 1.
double LoadedNorm(const Chain& chain) {
  double sum = 0.0;
  for (int32_t n = 0; n < chain.Sites(); ++n) {
    const double re = chain.State()[4 * n];
    const double im = chain.State()[4 * n + 1];
    sum += re * re + im * im;
  }
  return sum;
}

}  // namespace

TEST(InitialState, ProgramsStartFromTheirStagedValues) {
  // u is -|b|²/wSquared with |b|² = 1/N: for N = 201 and wSquared = 1 that is -1/201 ≈ -0.0049751,
  // and for N = 101 and wSquared = 1e-4 it is -1/(101 × 1e-4) ≈ -99.0099.
  const InitialCase cases[] = {
      {101, 0.0001, InitialScheme::StaggeredPhase, 0.070359752f, -0.070359752f, -99.009895f,
       -8.2e-8},
      {201, 1.0, InitialScheme::StaggeredPhase, 0.049875468f, -0.049875468f, -0.0049751243f,
       4.9e-8},
      {71, 1.0, InitialScheme::FlatReal, 0.11867817f, 0.0f, -0.014084508f, 2.8e-8},
  };
  for (const InitialCase& c : cases) {
    SCOPED_TRACE(c.N);
    Chain chain = SmallModel{.N = c.N, .wSquared = c.wSquared}.Make();
    const InitialStaging initial = BuildInitialState(chain, c.scheme);
    LoadInitialState(chain, initial);
    for (int32_t n = 0; n < c.N; ++n) {
      // StaggeredPhase flips the sign of odd sites; FlatReal keeps every site alike.
      const float sign = (c.scheme == InitialScheme::StaggeredPhase && n % 2 == 1) ? -1.0f : 1.0f;
      ASSERT_FLOAT_EQ(initial.initRe[n], sign * c.re0) << n;
      ASSERT_FLOAT_EQ(initial.initIm[n], sign * c.im0) << n;
      ASSERT_FLOAT_EQ(initial.initU[n], c.u) << n;
      ASSERT_EQ(initial.initV[n], 0.0f);
    }
    EXPECT_NEAR(LoadedNorm(chain) - 1.0, c.normMinusOne, 0.05e-8);
  }
}

TEST(InitialState, TheStateHoldsTheWidenedSingleValues) {
  Chain chain = SmallModel{.N = 13, .wSquared = 0.25, .etaII0 = 0.125}.Make();
  const InitialStaging initial = BuildInitialState(chain, InitialScheme::StaggeredPhase);
  LoadInitialState(chain, initial);
  const std::span<const double> current = chain.State();
  for (int32_t n = 0; n < 13; ++n) {
    // The state must hold the float widened exactly, not a value recomputed in double.
    EXPECT_EQ(current[4 * n], static_cast<double>(initial.initRe[n]));
    EXPECT_EQ(current[4 * n + 1], static_cast<double>(initial.initIm[n]));
    EXPECT_EQ(current[4 * n + 2], static_cast<double>(initial.initU[n]));
    EXPECT_EQ(current[4 * n + 3], 0.0);
    EXPECT_EQ(chain.SiteEnergies()[n], 0.125) << "etaII is set to etaII0";
  }
}

TEST(InitialState, EverySiteStartsAtItsOscillatorsEquilibrium) {
  for (InitialScheme scheme : {InitialScheme::StaggeredPhase, InitialScheme::FlatReal}) {
    Chain chain = SmallModel{.N = 171, .wSquared = 1.0}.Make();
    const InitialStaging initial = BuildInitialState(chain, scheme);
    // Every site's amplitude squared must equal site 0's bit for bit, and that value is 1/171.
    const double flat = initial.refAmplitude[0] * initial.refAmplitude[0];
    for (int32_t n = 0; n < 171; ++n) {
      const double re = initial.initRe[n], im = initial.initIm[n];
      EXPECT_NEAR(initial.initU[n] + (re * re + im * im) / 1.0, 0.0, 1e-9) << n;
      EXPECT_EQ(initial.refAmplitude[n] * initial.refAmplitude[n], flat);
    }
    EXPECT_NEAR(flat, 1.0 / 171, 1e-18);
  }
}

TEST(InitialState, AValueThatOverflowsSinglePrecisionIsAFault) {
  // -|b|^2 / wSquared = -1e39 / N is beyond the largest float.
  Chain chain = SmallModel{.N = 10, .wSquared = 1e-40}.Make();
  // The fault comes from building the staging, before anything is loaded.
  EXPECT_THROW(BuildInitialState(chain, InitialScheme::FlatReal), FloatingPointFault);
}

TEST(InitialScheme, NamesReadBack) {
  for (InitialScheme scheme : {InitialScheme::StaggeredPhase, InitialScheme::FlatReal}) {
    EXPECT_EQ(SchemeNamed(SchemeName(scheme)), scheme);
  }
  // A name that matches no scheme reads back as empty.
  EXPECT_FALSE(SchemeNamed("Flat").has_value());
}
