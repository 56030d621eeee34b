#pragma once

#include "core/model_params.h"

/// |b_n|^2 of the newest state (the next-value slot), per site.
extern double Bi2[MaxSites];

/// Fills Bi2 from the next-value slot and returns their sum in ascending site
/// order, the norm SumBi2.
double UpdateProbabilities();
