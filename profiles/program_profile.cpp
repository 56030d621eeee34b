/*
 * Holds the model values and initial schemes of the four programs as designated initializers; the
 * fields they do not name take ModelParamsRecord's own defaults. AllProfiles and FindProfile read
 * the one array of them, ModelParamsOf copies a profile's values and derives the dependent ones,
 * and ProgramChain builds a chain from those and loads the profile's initial state into it.
 */
#include "profiles/program_profile.h"

#include <array>

#include "core/float_env.h"

// kappaW2 and Nt are left unnamed here: ModelParamsOf fills them in.
const ProgramProfile Chainsim101Profile = {
    .name = "chainsim101",
    .ModelParams = {.N = 101,
                    .eta = 1.276,
                    .kappa = 4.0,
                    .wSquared = 0.0001,
                    .wPrime = 0.006,
                    .delta = 0.0,
                    .etaII0 = 0.0,
                    .h = 0.01,
                    .Max_t = 10000,
                    .refreshEvery = 50},
    .initialScheme = InitialScheme::StaggeredPhase,
};

const ProgramProfile Chainsim171Profile = {
    .name = "chainsim171",
    .ModelParams = {.N = 171,
                    .eta = 1.276,
                    .kappa = 4.0,
                    .wSquared = 1.0,
                    .wPrime = 1.0,
                    .delta = 0.0,
                    .etaII0 = 0.0,
                    .h = 0.01,
                    .Max_t = 5000,
                    .refreshEvery = 100},
    .initialScheme = InitialScheme::StaggeredPhase,
};

const ProgramProfile Chainsim201Profile = {
    .name = "chainsim201",
    .ModelParams = {.N = 201,
                    .eta = 1.276,
                    .kappa = 4.0,
                    .wSquared = 1.0,
                    .wPrime = 1.0,
                    .delta = 0.0,
                    .etaII0 = 0.0,
                    .h = 0.01,
                    .Max_t = 5000,
                    .refreshEvery = 50},
    .initialScheme = InitialScheme::StaggeredPhase,
};

const ProgramProfile Chainsim71Profile = {
    .name = "chainsim71",
    .ModelParams = {.N = 71,
                    .eta = 0.8,
                    .kappa = 2.0,
                    .wSquared = 1.0,
                    .wPrime = 1.0,
                    .delta = 0.0,
                    .etaII0 = 0.0,
                    .h = 0.01,
                    .Max_t = 5000,
                    .refreshEvery = 100},
    .initialScheme = InitialScheme::FlatReal,
};

namespace {
// A new profile must be added here, with the size raised, for AllProfiles and FindProfile to know
// it.
constexpr std::array<const ProgramProfile*, 4> Profiles = {&Chainsim101Profile, &Chainsim171Profile,
                                                           &Chainsim201Profile, &Chainsim71Profile};
}  // namespace

std::span<const ProgramProfile* const> AllProfiles() { return Profiles; }

// A linear search with an exact, case-sensitive match on the name.
const ProgramProfile* FindProfile(std::string_view name) {
  for (const ProgramProfile* profile : Profiles) {
    if (name == profile->name) return profile;
  }
  return nullptr;
}

ModelParamsRecord ModelParamsOf(const ProgramProfile& profile) {
  // The copy is what is derived, so the shared const profile stays as written.
  ModelParamsRecord params = profile.ModelParams;
  DeriveModelParams(params);
  return params;
}

Chain ProgramChain(const ProgramProfile& profile, Precision precision) {
  // The floating-point setting comes first, so that building the chain and its initial state both
  // run under it.
  UseExtendedPrecision();
  Chain chain(ModelParamsOf(profile), precision);
  // The state is built from the chain, which carries its parameters, and then loaded into that
  // same chain.
  LoadInitialState(chain, BuildInitialState(chain, profile.initialScheme));
  return chain;
}
