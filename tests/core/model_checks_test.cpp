// What each arithmetic refuses of the model beyond the window programs'.
#include "core/model_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/small_model.h"

namespace {

// One configuration and the refusal expected for it; refusalNames is matched as a substring, so
// the refusal may say more than that word.
struct Case {
  const char* what;
  Precision precision;
  int32_t ends;
  double temperature, delta, wPrime, kappa, wSquared;
  const char* refusalNames;  // a word the refusal must hold; "" for none
};

}  // namespace

TEST(ModelChecks, RefusesWhatTheArithmeticDoesNotRunAndNamesTheWayOut) {
  const Case cases[] = {
      {"the plain model, exact", Precision::Exact, FreeEnds, 0, 0.01, 0, 1, 1, ""},
      {"a ring, double", Precision::Double, PeriodicEnds, 0, 0, 0, 1, 1, ""},
      {"a bath, double", Precision::Double, FreeEnds, 0.5, 0.01, 0.1, 1, 1, ""},
      {"a ring, exact", Precision::Exact, PeriodicEnds, 0, 0, 0, 1, 1, "--precision double"},
      {"a bath, exact", Precision::Exact, FreeEnds, 0.5, 0, 0.1, 1, 1, "--precision double"},
      {"a tilted ring", Precision::Double, PeriodicEnds, 0, 0.01, 0, 1, 1, "delta"},
      {"a bath without damping", Precision::Double, FreeEnds, 0.5, 0, 0, 1, 1, "wPrime"},
      {"a bath without coupling", Precision::Double, FreeEnds, 0.5, 0, 0.1, 0, 1, "kappa"},
      {"a bath on unstable oscillators", Precision::Double, FreeEnds, 0.5, 0, 0.1, 1, -1,
       "wSquared"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SmallModel fills every other parameter; ends and temperature are set on the record
    // afterwards, and the rows named as a bath are exactly those with temperature 0.5.
    ModelParamsRecord params =
        SmallModel{.kappa = c.kappa, .wSquared = c.wSquared, .wPrime = c.wPrime, .delta = c.delta}
            .Params();
    params.ends = c.ends;
    params.temperature = c.temperature;
    const std::string refusal = ModelRefusal(params, c.precision);
    // An empty word means the model must pass with no refusal at all; otherwise the refusal must
    // name the parameter at fault or the option that allows it, so a ring under Exact must mention
    // --precision double while the same ring under Double passes.
    if (std::string(c.refusalNames).empty()) {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusalNames), std::string::npos) << refusal;
    }
  }
}
