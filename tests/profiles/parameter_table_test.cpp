/*
 * Checks the table of model parameters against the record it fills. Its entries must cover the
 * record's fields one each, and only two of them may be marked derived. Each entry's range must
 * refuse values no chain can run, and every program profile's own values must pass those ranges.
 * FindParameter must hand back the table's own entry, so lookup by name and walking the table
 * reach the same objects.
 */
#include "profiles/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "profiles/program_profile.h"

TEST(ParameterTable, NamesEveryFieldOfTheRecordOnce) {
  // Each entry writes its own field: assigning a distinct value through each
  // one and reading them all back shows no two share a field and none is
  // missing from the record's seventeen.
  ModelParamsRecord params;
  std::set<std::string> names;
  double value = 2;
  for (const ParameterSpec& parameter : ModelParameters()) {
    EXPECT_TRUE(names.insert(parameter.name).second) << parameter.name;
    parameter.Assign(params, value);
    value += 1;
  }
  EXPECT_EQ(names.size(), 17u);
  value = 2;
  for (const ParameterSpec& parameter : ModelParameters()) {
    EXPECT_EQ(parameter.ValueIn(params), value) << parameter.name;
    // The lookup must return the very entry stored in the table, so the pointers are compared, not
    // the names.
    EXPECT_EQ(FindParameter(parameter.name), &parameter);
    value += 1;
  }
  // A name that is not in the table gives null.
  EXPECT_EQ(FindParameter("etaIIMean"), nullptr);
}

TEST(ParameterTable, OnlyKappaW2AndNtAreDerived) {
  std::set<std::string> derived;
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.role == ParameterRole::Derived) derived.insert(parameter.name);
  }
  EXPECT_EQ(derived, (std::set<std::string>{"kappaW2", "Nt"}));
}

TEST(ParameterTable, RangesRefuseWhatNoChainCanRun) {
  struct Case {
    const char* name;
    double value;
    bool accepted;
  };
  const Case cases[] = {
      {"N", 2, true},
      {"N", 1, false},
      {"N", MaxSites, true},
      {"N", MaxSites + 1, false},
      {"N", 2.5, false},
      {"h", 1e-300, true},
      {"h", 0, false},
      {"h", -0.01, false},
      {"wSquared", -2, true},
      {"wSquared", 0, false},
      {"eta", NAN, false},
      {"eta", INFINITY, false},
      {"Max_t", 0, false},
      {"refreshEvery", 1, true},
      {"refreshEvery", 3e9, false},
  };
  for (const Case& c : cases) {
    const ParameterSpec* parameter = FindParameter(c.name);
    ASSERT_NE(parameter, nullptr) << c.name;
    // Refusal holds a value only when it rejects, so acceptance is its being empty. The cases
    // probe both bounds of N, a fractional count, a zero or negative h, a zero wSquared, NaN and
    // infinity.
    EXPECT_EQ(!parameter->Refusal(c.value).has_value(), c.accepted) << c.name << " = " << c.value;
  }
}

TEST(ParameterTable, EveryProgramsValuesAreInRange) {
  for (const ProgramProfile* profile : AllProfiles()) {
    const ModelParamsRecord params = ModelParamsOf(*profile);
    for (const ParameterSpec& parameter : ModelParameters()) {
      // Each profile's record comes from ModelParamsOf and is read back through the table, so a
      // default outside its range fails here with the profile and parameter named.
      EXPECT_FALSE(parameter.Refusal(parameter.ValueIn(params)).has_value())
          << profile->name << " " << parameter.name;
    }
  }
}
