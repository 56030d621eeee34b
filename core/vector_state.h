#pragma once

/// Marks the upper halves of the AVX vector registers as unused, where the
/// processor has them.
///
/// The steps are compiled for plain SSE and x87. Library code that runs
/// between refreshes (the window's drawing, above all) may return with the
/// upper halves in use; every SSE instruction of the steps then depends on
/// them and the steps run several percent slower until something clears
/// them. The loop calls this after every refresh.
void ClearUpperVectorHalves();

/// Whether the processor reports which register states are in use (XINUSE),
/// so that tests can see the effect of ClearUpperVectorHalves.
bool CanReadVectorStateInUse();
/// True if the upper halves of the AVX registers are marked as in use;
/// only where CanReadVectorStateInUse.
bool UpperVectorHalvesInUse();
