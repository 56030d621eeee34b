#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/initial_state.h"

/// Where a run starts: one of the programs' schemes, the whole charge on one
/// site, a Gaussian wave packet, or a whole state given from outside.
struct InitialCondition {
  enum class Kind { Scheme, Site, Gaussian, State };

  Kind kind = Kind::Scheme;
  InitialScheme scheme = InitialScheme::StaggeredPhase;  // Kind::Scheme
  int32_t site = 0;                                      // Kind::Site
  double center = 0, width = 1, k0 = 0;                  // Kind::Gaussian
  std::vector<double> state;                             // Kind::State: 4N values, row 4n + c

  /// The condition as options and files spell it: "StaggeredPhase",
  /// "site:50", "gaussian:100:8:1.5707963267948966", "state".
  std::string Describe() const;
};

/// Why the condition cannot start this chain, or "" if it can: a site
/// outside 0 .. N-1, a width that is not positive, a number that is not
/// finite, a packet whose weight on the sites underflows, a state of another
/// size, with a value that is not finite or beyond 1e100 in size, or with a
/// norm outside 1e-6 .. 1e6.
std::string RefusalOf(const InitialCondition& condition, const Chain& chain);

/// Puts the chain into the condition at its current time, with the
/// probabilities and norm of the new state. The schemes build their values
/// as the programs do, through single precision; a site and a Gaussian form
/// theirs in double, b normalised to a norm of 1, u_n = -|b_n|^2 / wSquared
/// and V_n = 0. The condition must be one RefusalOf accepts.
void LoadInitialCondition(Chain& chain, const InitialCondition& condition);
