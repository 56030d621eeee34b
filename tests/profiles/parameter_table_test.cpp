#include "profiles/parameter_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "profiles/program_profile.h"

TEST(ParameterTable, NamesEveryFieldOfTheRecordOnce) {
  // Each entry writes its own field: assigning a distinct value through each
  // one and reading them all back shows no two share a field and none is
  // missing from the record's twelve.
  ModelParamsRecord params;
  std::set<std::string> names;
  double value = 2;
  for (const ParameterSpec& spec : ModelParameters()) {
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    spec.Assign(params, value);
    value += 1;
  }
  EXPECT_EQ(names.size(), 12u);
  value = 2;
  for (const ParameterSpec& spec : ModelParameters()) {
    EXPECT_EQ(spec.ValueIn(params), value) << spec.name;
    EXPECT_EQ(FindParameter(spec.name), &spec);
    value += 1;
  }
  EXPECT_EQ(FindParameter("etaIIMean"), nullptr);
}

TEST(ParameterTable, OnlyKappaW2AndNtAreDerived) {
  std::set<std::string> derived;
  for (const ParameterSpec& spec : ModelParameters()) {
    if (spec.role == ParameterRole::Derived) derived.insert(spec.name);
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
      {"N", 2, true},          {"N", 1, false},          {"N", MaxSites, true},
      {"N", MaxSites + 1, false}, {"N", 2.5, false},      {"h", 1e-300, true},
      {"h", 0, false},         {"h", -0.01, false},      {"wSquared", -2, true},
      {"wSquared", 0, false},  {"eta", NAN, false},      {"eta", INFINITY, false},
      {"Max_t", 0, false},     {"refreshEvery", 1, true}, {"refreshEvery", 3e9, false},
  };
  for (const Case& c : cases) {
    const ParameterSpec* spec = FindParameter(c.name);
    ASSERT_NE(spec, nullptr) << c.name;
    EXPECT_EQ(!spec->Refusal(c.value).has_value(), c.accepted) << c.name << " = " << c.value;
  }
}

TEST(ParameterTable, EveryProgramsValuesAreInRange) {
  for (const ProgramProfile* profile : AllProfiles()) {
    const ModelParamsRecord params = ModelParamsOf(*profile);
    for (const ParameterSpec& spec : ModelParameters()) {
      EXPECT_FALSE(spec.Refusal(spec.ValueIn(params)).has_value())
          << profile->name << " " << spec.name;
    }
  }
}
