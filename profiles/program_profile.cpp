#include "profiles/program_profile.h"

#include <array>

#include "core/model_params.h"

const ProgramProfile Chainsim101Profile = {
    .name = "chainsim101",
    .N = 101,
    .eta = 1.276,
    .kappa = 4.0,
    .wSquared = 0.0001,
    .wPrime = 0.006,
    .delta = 0.0,
    .etaII0 = 0.0,
    .h = 0.01,
    .Max_t = 10000,
    .refreshEvery = 50,
    .initialScheme = InitialScheme::StaggeredPhase,
    .redrawDisplacements = true,
    .layout = WindowLayout::TwoPanel,
    .windowHeight = 360,
    .leftAxisMaximum = 0.11,
    .parameterCaption = "N=101, h=1.276, k=4, w =0.006, w=0.01",
    .maxTimeCaption = "Max t = 10000",
    .showSmoothCaption = false,
};

const ProgramProfile Chainsim171Profile = {
    .name = "chainsim171",
    .N = 171,
    .eta = 1.276,
    .kappa = 4.0,
    .wSquared = 1.0,
    .wPrime = 1.0,
    .delta = 0.0,
    .etaII0 = 0.0,
    .h = 0.01,
    .Max_t = 5000,
    .refreshEvery = 100,
    .initialScheme = InitialScheme::StaggeredPhase,
    .redrawDisplacements = false,
    .layout = WindowLayout::SinglePanel,
    .windowHeight = 220,
    .leftAxisMaximum = 0.1,
    .parameterCaption = "N=171, h=1.276, k=4, w =1, w=1",
    .maxTimeCaption = "Max t = 5000",
    .showSmoothCaption = false,
};

const ProgramProfile Chainsim201Profile = {
    .name = "chainsim201",
    .N = 201,
    .eta = 1.276,
    .kappa = 4.0,
    .wSquared = 1.0,
    .wPrime = 1.0,
    .delta = 0.0,
    .etaII0 = 0.0,
    .h = 0.01,
    .Max_t = 5000,
    .refreshEvery = 50,
    .initialScheme = InitialScheme::StaggeredPhase,
    .redrawDisplacements = true,
    .layout = WindowLayout::TwoPanel,
    .windowHeight = 360,
    .leftAxisMaximum = 0.1,
    .parameterCaption = "N=201, h=1.276, k=4, w =1, w=1",
    .maxTimeCaption = "Max t = 5000",
    .showSmoothCaption = false,
};

const ProgramProfile Chainsim71Profile = {
    .name = "chainsim71",
    .N = 71,
    .eta = 0.8,
    .kappa = 2.0,
    .wSquared = 1.0,
    .wPrime = 1.0,
    .delta = 0.0,
    .etaII0 = 0.0,
    .h = 0.01,
    .Max_t = 5000,
    .refreshEvery = 100,
    .initialScheme = InitialScheme::FlatReal,
    .redrawDisplacements = false,
    .layout = WindowLayout::SinglePanel,
    .windowHeight = 220,
    .leftAxisMaximum = 0.4,
    .parameterCaption = " N=71,  h=0.8,   k=2,   w  =1, w=1",
    .maxTimeCaption = "Max t = 5000",
    .showSmoothCaption = true,
};

namespace {
constexpr std::array<const ProgramProfile*, 4> Profiles = {&Chainsim101Profile, &Chainsim171Profile,
                                                           &Chainsim201Profile, &Chainsim71Profile};
}  // namespace

std::span<const ProgramProfile* const> AllProfiles() { return Profiles; }

const ProgramProfile* FindProfile(std::string_view name) {
  for (const ProgramProfile* profile : Profiles) {
    if (name == profile->name) return profile;
  }
  return nullptr;
}

void FillModelParams(const ProgramProfile& profile) {
  ModelParamsRecord& p = ModelParams;
  p.N = profile.N;
  p.etaII0 = profile.etaII0;
  p.eta = profile.eta;
  p.kappa = profile.kappa;
  p.wSquared = profile.wSquared;
  p.kappaW2 = p.wSquared * p.kappa;
  p.wPrime = profile.wPrime;
  p.delta = profile.delta;
  p.Max_t = profile.Max_t;
  p.h = profile.h;
  p.Nt = ComputeNt(p.Max_t, p.h);
  p.refreshEvery = profile.refreshEvery;
}
