#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/initial_state.h"

/// The two window designs.
enum class WindowLayout { TwoPanel, SinglePanel };

/// Every value and choice in which the four programs differ.
struct ProgramProfile {
  const char* name;
  int32_t N;
  double eta;
  double kappa;
  double wSquared;
  double wPrime;
  double delta;
  double etaII0;
  double h;
  int32_t Max_t;
  int32_t refreshEvery;
  InitialScheme initialScheme;
  bool redrawDisplacements;
  WindowLayout layout;
  int32_t windowHeight;  // the width is 480 in every program
  double leftAxisMaximum;
  const char* parameterCaption;
  const char* maxTimeCaption;
  bool showSmoothCaption;
};

extern const ProgramProfile Chainsim101Profile;
extern const ProgramProfile Chainsim171Profile;
extern const ProgramProfile Chainsim201Profile;
extern const ProgramProfile Chainsim71Profile;

/// The four profiles, in the order chainsim101, chainsim171, chainsim201, chainsim71.
std::span<const ProgramProfile* const> AllProfiles();

/// The profile of the program with this name, or nullptr.
const ProgramProfile* FindProfile(std::string_view name);

/// Fills ModelParams from the profile, in the order the run prepares them,
/// deriving kappaW2 and Nt.
void FillModelParams(const ProgramProfile& profile);
