/*
 * Checks the parameter pairings in a fixed order and returns the first refusal, so a chain that
 * breaks several rules is told only of the first.
 */
#include "core/model_checks.h"

std::string ModelRefusal(const ModelParamsRecord& params, Precision precision) {
  const bool ring = params.ends == PeriodicEnds;
  const bool bath = params.temperature != 0.0;
  if (precision == Precision::Exact && ring) {
    return "ends=periodic runs only in the double arithmetic (--precision double)";
  }
  if (precision == Precision::Exact && bath) {
    return "a temperature bath runs only in the double arithmetic (--precision double)";
  }
  if (ring && params.delta != 0.0) {
    return "a tilt (delta) cannot be put on a ring (ends=periodic): its seam would be a jump";
  }
  // Written as !(x > 0) so that a NaN wPrime is refused as well as a zero or negative one.
  if (bath && !(params.wPrime > 0.0)) {
    return "a temperature bath needs damping: wPrime must be greater than 0";
  }
  if (bath && !(params.kappa > 0.0 && params.wSquared > 0.0)) {
    return "a temperature bath needs kappa > 0 and wSquared > 0 (the oscillators' energy "
           "scale kappaW2 must be positive)";
  }
  return "";
}
