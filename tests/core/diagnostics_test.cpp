// The diagnostics' formulas on a small chain worked by hand.
#include "core/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/initial_condition.h"

TEST(Diagnostics, FollowTheirFormulasOnAChainWorkedByHand) {
  // Three sites, free ends: a wrap-around hop from site 2 to site 0 would add
  // 2 * eta * 0.6 * 0.2; the tilt delta * (n - 1) is -0.1, 0, 0.1.
  ModelParamsRecord params{.N = 3, .eta = 0.5, .wSquared = 2.0, .kappaW2 = 0.25, .delta = 0.1};
  params.etaII0 = 0.3;
  Chain chain(params);
  const double state[12] = {0.6, 0.0, 1.0,  0.5,    // |b_0|^2 = 0.36
                            0.3, 0.4, -2.0, 0.0,    // |b_1|^2 = 0.25
                            0.2, 0.6, 0.5,  -1.0};  // |b_2|^2 = 0.40

  const Diagnostics d = ComputeDiagnostics(chain, state);
  EXPECT_NEAR(d.X, 1 * 0.36 + 2 * 0.25 + 3 * 0.40, 1e-15);
  EXPECT_NEAR(d.P, 1.01 * 1.01 / (0.36 * 0.36 + 0.25 * 0.25 + 0.40 * 0.40), 1e-14);
  EXPECT_NEAR(d.E_hop, 2 * 0.5 * ((0.6 * 0.3 + 0.0 * 0.4) + (0.3 * 0.2 + 0.4 * 0.6)), 1e-15);
  EXPECT_NEAR(d.E_site, 0.2 * 0.36 + 0.3 * 0.25 + 0.4 * 0.40, 1e-15);
  EXPECT_NEAR(d.E_coup, 0.25 * (1.0 * 0.36 - 2.0 * 0.25 + 0.5 * 0.40), 1e-15);
  EXPECT_NEAR(d.E_osc, 0.25 * ((0.125 + 1.0) + (0.0 + 4.0) + (0.5 + 0.25)), 1e-15);
  EXPECT_NEAR(d.E, d.E_hop + d.E_site + d.E_coup + d.E_osc, 1e-15);
  EXPECT_NEAR(d.E, 0.48 + 0.307 + 0.015 + 1.46875, 1e-14);

  // The observables of a polaron study (issue 18): the peak, the spread of
  // the position around its mean, and what is left on the starting site.
  EXPECT_EQ(d.peak_site, 2);
  EXPECT_NEAR(d.peak_probability, 0.40, 1e-16);
  const double mean = (0 * 0.36 + 1 * 0.25 + 2 * 0.40) / 1.01;
  const double meanSquare = (0 * 0.36 + 1 * 0.25 + 4 * 0.40) / 1.01;
  EXPECT_NEAR(d.width, std::sqrt(meanSquare - mean * mean), 1e-15);
  EXPECT_TRUE(std::isnan(d.start_probability)) << "no site:K start";
  Snapshot started = chain.Save();
  started.startSite = 1;
  chain.Restore(started);
  EXPECT_NEAR(ComputeDiagnostics(chain, state).start_probability, 0.25, 1e-16);

  const double empty[12] = {0, 0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(ComputeDiagnostics(chain, empty).P, 0.0);
  EXPECT_EQ(ComputeDiagnostics(chain, empty).width, 0.0);
}

TEST(Diagnostics, AllOnOneSiteHasNoWidthAndTheStartSiteIsRemembered) {
  ModelParamsRecord params{.N = 9, .eta = 1.0, .wSquared = 1.0, .kappaW2 = 1.0};
  Chain chain(params);
  InitialCondition site;
  site.kind = InitialCondition::Kind::Site;
  site.site = 6;
  LoadInitialCondition(chain, site);
  EXPECT_EQ(chain.StartSite(), 6);
  const Diagnostics d = ComputeDiagnostics(chain, chain.State());
  EXPECT_EQ(d.peak_site, 6);
  EXPECT_EQ(d.peak_probability, 1.0);
  EXPECT_EQ(d.width, 0.0);
  EXPECT_EQ(d.start_probability, 1.0);
  for (int32_t i = 0; i < DiagnosticsCount; ++i) {
    EXPECT_NE(DiagnosticsNames[i], nullptr);
    EXPECT_EQ(std::isnan(DiagnosticsField(d, i)), false) << DiagnosticsNames[i];
  }
}
