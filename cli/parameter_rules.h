#pragma once

#include <cstdint>
#include <string>

/// The range of each model parameter, one rule a parameter. Each returns why
/// the value lies outside its range, or an empty string if it lies inside.
/// Whatever takes a parameter from outside (the command line, a data file)
/// holds it to these rules.

/// N, the number of sites: 2 .. MaxSites.
std::string SitesRule(int64_t N);
/// h, the time step: finite and greater than 0.
std::string StepRule(double h);
/// wSquared, the oscillators' squared frequency: finite and not 0.
std::string SquaredFrequencyRule(double wSquared);
/// eta, kappa, wPrime, delta, etaII0: finite.
std::string FiniteRule(double value);
