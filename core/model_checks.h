#pragma once

#include <string>

#include "core/model_params.h"
#include "core/precision.h"

/// Why a chain of these parameters cannot run in this arithmetic, or "":
/// the exact arithmetic is the window programs' model alone and takes
/// neither a ring nor a bath; a tilt has no place on a ring, whose last
/// site would meet the first across a jump of delta N; and a bath needs
/// damping to draw energy from it and oscillators with a positive energy
/// scale kappaW2 to hold it.
std::string ModelRefusal(const ModelParamsRecord& params, Precision precision);
