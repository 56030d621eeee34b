#pragma once

#include "core/model_params.h"

/// The pattern of the initial amplitudes.
enum class InitialScheme { StaggeredPhase, FlatReal };

/// 1/sqrt(N) per site; its square is the initial probability profile.
extern double refAmplitude[MaxSites];

/// The initial state per site in single precision: every initial value
/// passes through float before it enters the chain state.
extern float initRe[MaxSites];
extern float initIm[MaxSites];
extern float initU[MaxSites];
extern float initV[MaxSites];

/// Sets etaII to etaII0 and builds refAmplitude and the staging arrays.
void BuildInitialState(InitialScheme scheme);

/// Widens the staging arrays into the current-value slot of the chain state.
void LoadInitialState();
