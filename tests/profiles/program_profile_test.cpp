/*
 * Checks that each of the four program profiles is found by name at its place in AllProfiles. Each
 * must carry its own chain length and step count, and its kappaW2 must equal wSquared times kappa.
 * An unknown name finds nothing.
 */
#include "profiles/program_profile.h"

#include <gtest/gtest.h>

TEST(ProgramProfile, EachProgramHasItsParametersAndDerivedValues) {
  struct Case {
    const char* name;
    int32_t N;
    double kappaW2;
    int32_t Nt;
  };
  const Case cases[] = {{"chainsim101", 101, 0.0004, 999999},
                        {"chainsim171", 171, 4.0, 499999},
                        {"chainsim201", 201, 4.0, 499999},
                        {"chainsim71", 71, 2.0, 499999}};
  // The case list must match the profile list in length and in order.
  ASSERT_EQ(AllProfiles().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProgramProfile* profile = FindProfile(c.name);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile, AllProfiles()[i]);
    const ModelParamsRecord p = ModelParamsOf(*profile);
    EXPECT_EQ(p.N, c.N);
    EXPECT_EQ(p.kappaW2, c.kappaW2);
    EXPECT_EQ(p.kappaW2, p.wSquared * p.kappa);
    EXPECT_EQ(p.Nt, c.Nt);
  }
  EXPECT_EQ(FindProfile("chainsim72"), nullptr);
}
