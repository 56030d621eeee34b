#include "profiles/program_profile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/model_params.h"
#include "tests/support/reset_records.h"

TEST(ProgramProfile, EachProgramFillsItsParametersAndDerivedValues) {
  struct Case {
    const char* name;
    int32_t N;
    double kappaW2;
    int32_t Nt;
    double omega;  // the last number of the parameter caption
  };
  const Case cases[] = {{"chainsim101", 101, 0.0004, 999999, 0.01},
                        {"chainsim171", 171, 4.0, 499999, 1.0},
                        {"chainsim201", 201, 4.0, 499999, 1.0},
                        {"chainsim71", 71, 2.0, 499999, 1.0}};
  ASSERT_EQ(AllProfiles().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const ProgramProfile* profile = FindProfile(c.name);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile, AllProfiles()[i]);
    ResetRecordsForTesting();
    FillModelParams(*profile);
    EXPECT_EQ(ModelParams.N, c.N);
    EXPECT_EQ(ModelParams.kappaW2, c.kappaW2);
    EXPECT_EQ(ModelParams.kappaW2, ModelParams.wSquared * ModelParams.kappa);
    EXPECT_EQ(ModelParams.Nt, c.Nt);
    EXPECT_EQ(ModelParams.etaIIMean, 0.0);
    EXPECT_EQ(ModelParams.etaIISigma, 0.0);
    // The captions agree with the values they name.
    const std::string caption = profile->parameterCaption;
    EXPECT_NE(caption.find("N=" + std::to_string(c.N)), std::string::npos);
    EXPECT_EQ(std::sqrt(profile->wSquared), c.omega);
    EXPECT_EQ(std::string(profile->maxTimeCaption), "Max t = " + std::to_string(profile->Max_t));
  }
  EXPECT_EQ(FindProfile("chainsim72"), nullptr);
}
