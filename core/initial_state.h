#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/chain.h"

/// The pattern of the initial amplitudes.
enum class InitialScheme { StaggeredPhase, FlatReal };

/// The scheme's name, as options and files spell it.
const char* SchemeName(InitialScheme scheme);
/// The scheme of that name, if there is one.
std::optional<InitialScheme> SchemeNamed(std::string_view name);

/// The initial state per site as it is built, kept for drawing: every
/// initial value passes through float before it enters the chain state.
struct InitialStaging {
  std::vector<double> refAmplitude;  // 1/sqrt(N); its square is the initial profile
  std::vector<float> initRe;
  std::vector<float> initIm;
  std::vector<float> initU;
  std::vector<float> initV;
};

/// Builds the staging arrays for the chain's parameters. Throws
/// FloatingPointFault if a value overflows on its way through single precision.
InitialStaging BuildInitialState(const Chain& chain, InitialScheme scheme);

/// Widens the staging arrays into the chain's state, with its probabilities
/// and norm.
void LoadInitialState(Chain& chain, const InitialStaging& staging);
