/*
 * Turns elapsed seconds into whole hours, minutes and seconds, each part truncated toward zero;
 * ElapsedClock measures elapsed time from a calendar-clock start.
 */
#include "run/elapsed_clock.h"

ElapsedTime SplitElapsedSeconds(double elapsed) {
  using Real = long double;
  const Real e = elapsed;
  // Example: 3725 s gives 1 hour, then (3725 - 3600) / 60 gives 2 minutes, and 5 seconds remain.
  const int32_t hours = static_cast<int32_t>(e * (1.0L / 3600.0L));
  const int32_t minutes = static_cast<int32_t>((e - 3600.0L * hours) * (1.0L / 60.0L));
  const int32_t seconds = static_cast<int32_t>(e - 3600.0L * hours - 60.0L * minutes);
  return {hours, minutes, seconds};
}

ElapsedTime ElapsedClock(std::time_t startTime) {
  return SplitElapsedSeconds(std::difftime(std::time(nullptr), startTime));
}
