#pragma once

#include <cstdint>
#include <ctime>

struct ElapsedTime {
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
};

/// Splits whole elapsed seconds into hours, minutes and seconds, with the
/// factors 1/3600 and 1/60 in extended precision; hours are not limited to 24.
ElapsedTime SplitElapsedSeconds(double elapsed);

/// The time elapsed since startTime, a reading of the calendar clock.
ElapsedTime ElapsedClock(std::time_t startTime);
