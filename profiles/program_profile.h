#pragma once

#include <span>
#include <string_view>

#include "core/chain.h"
#include "core/initial_state.h"
#include "core/model_params.h"

/// The model values and the initial state in which the four programs differ.
/// The derived values kappaW2 and Nt are formed by ModelParamsOf.
struct ProgramProfile {
  const char* name;
  ModelParamsRecord ModelParams;
  InitialScheme initialScheme;
};

extern const ProgramProfile Chainsim101Profile;
extern const ProgramProfile Chainsim171Profile;
extern const ProgramProfile Chainsim201Profile;
extern const ProgramProfile Chainsim71Profile;

/// The four profiles, in the order chainsim101, chainsim171, chainsim201, chainsim71.
std::span<const ProgramProfile* const> AllProfiles();

/// The profile of the program with this name, or nullptr.
const ProgramProfile* FindProfile(std::string_view name);

/// The profile's parameters with kappaW2 and Nt derived.
ModelParamsRecord ModelParamsOf(const ProgramProfile& profile);

/// A chain of the profile holding its initial state, ready for the time loop.
Chain ProgramChain(const ProgramProfile& profile, Precision precision = Precision::Exact);
