/*
 * Tests settings written as name=value, which change a copy of a program profile. Each named
 * parameter must land in its own field. Bad names and values must be refused with a UsageError
 * that names the parameter. CheckRunnable must refuse a profile whose step count or coupling
 * cannot run. Every case starts from a fresh copy of the chainsim101 profile, so no setting
 * carries over into another case.
 */
#include "profiles/run_settings.h"

#include <gtest/gtest.h>

TEST(ApplySetting, SetsEachNamedParameter) {
  // A local copy, so the changes below stay within this test.
  ProgramProfile profile = Chainsim101Profile;
  ApplySetting(profile, "N=2");
  ApplySetting(profile, "eta=-0.5");
  ApplySetting(profile, "kappa=1e-3");
  ApplySetting(profile, "wSquared=-2");
  ApplySetting(profile, "wPrime=0");
  ApplySetting(profile, "delta=0.25");
  ApplySetting(profile, "etaII0=3");
  ApplySetting(profile, "h=0.005");
  ApplySetting(profile, "Max_t=20000");
  ApplySetting(profile, "refreshEvery=1");
  ApplySetting(profile, "initialScheme=FlatReal");
  ApplySetting(profile, "disorder=1.5");
  // The largest signed 32-bit value, to show the seed is accepted and kept exactly.
  ApplySetting(profile, "seed=2147483647");
  ApplySetting(profile, "ends=periodic");
  ApplySetting(profile, "temperature=0.25");
  EXPECT_EQ(profile.ModelParams.N, 2);
  EXPECT_EQ(profile.ModelParams.eta, -0.5);
  EXPECT_EQ(profile.ModelParams.kappa, 1e-3);
  EXPECT_EQ(profile.ModelParams.wSquared, -2.0);
  EXPECT_EQ(profile.ModelParams.wPrime, 0.0);
  EXPECT_EQ(profile.ModelParams.delta, 0.25);
  EXPECT_EQ(profile.ModelParams.etaII0, 3.0);
  EXPECT_EQ(profile.ModelParams.h, 0.005);
  EXPECT_EQ(profile.ModelParams.Max_t, 20000);
  EXPECT_EQ(profile.ModelParams.refreshEvery, 1);
  EXPECT_EQ(profile.initialScheme, InitialScheme::FlatReal);
  EXPECT_EQ(profile.ModelParams.disorder, 1.5);
  EXPECT_EQ(profile.ModelParams.seed, 2147483647);
  EXPECT_EQ(profile.ModelParams.ends, PeriodicEnds);
  EXPECT_EQ(profile.ModelParams.temperature, 0.25);
  // Setting ends again replaces the earlier periodic choice: the later assignment wins.
  ApplySetting(profile, "ends=free");
  EXPECT_EQ(profile.ModelParams.ends, FreeEnds);
  // Even with N at its smallest and every value above changed, the profile still passes
  // CheckRunnable.
  EXPECT_NO_THROW(CheckRunnable(profile));
}

TEST(ApplySetting, RefusesBadNamesAndValuesNamingThem) {
  // Each entry breaks one rule. Some give counts that are fractional, empty or out of range, or
  // step sizes that are zero, negative or NaN. Others give numbers with trailing or leading text,
  // negative zero, a value overflowing to infinity, or a wrongly cased scheme or ends name. The
  // rest give derived names such as kappaW2 and Nt, or an assignment with no '='.
  const char* bad[] = {"N=1",
                       "N=1000001",
                       "N=2.5",
                       "N=",
                       "h=0",
                       "h=-0.01",
                       "h=nan",
                       "eta=inf",
                       "eta=1.5x",
                       "eta= 1",
                       "wSquared=0",
                       "wSquared=-0",
                       "Max_t=0",
                       "Max_t=1.5",
                       "Max_t=99999999999",
                       "refreshEvery=0",
                       "initialScheme=Flat",
                       "foo=1",
                       "kappaW2=1",
                       "Nt=5",
                       "kappa",
                       "eta=1e400",
                       "disorder=-1",
                       "temperature=-0.5",
                       "seed=-1",
                       "seed=1.5",
                       "ends=1",
                       "ends=Periodic",
                       "ends=ring"};
  for (const char* assignment : bad) {
    ProgramProfile profile = Chainsim101Profile;
    try {
      ApplySetting(profile, assignment);
      ADD_FAILURE() << assignment << " was accepted";
    } catch (const UsageError& error) {
      // The name is the text before '='. For "kappa", find gives npos, so the whole text is the
      // name.
      const std::string name = std::string(assignment).substr(0, std::string(assignment).find('='));
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

TEST(CheckRunnable, RefusesStepCountsBeyondThirtyTwoBitsAndInfiniteCoupling) {
  ProgramProfile steps = Chainsim101Profile;
  // ApplySetting accepts Max_t at the 32-bit limit; only CheckRunnable refuses it, because the
  // run's step count then no longer fits.
  ApplySetting(steps, "Max_t=2147483647");
  EXPECT_THROW(CheckRunnable(steps), UsageError);

  // A step far below the run's length: the count is told in a few digits.
  ProgramProfile tiny = Chainsim101Profile;
  ApplySetting(tiny, "h=1e-300");
  try {
    CheckRunnable(tiny);
    ADD_FAILURE() << "a step count beyond 32 bits was taken";
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("= 1e+304 steps"), std::string::npos) << error.what();
  }

  ProgramProfile coupling = Chainsim101Profile;
  // Each factor is finite, but their product kappaW2 overflows to infinity, and CheckRunnable
  // refuses that.
  ApplySetting(coupling, "kappa=1e200");
  ApplySetting(coupling, "wSquared=1e200");
  EXPECT_THROW(CheckRunnable(coupling), UsageError);
}
