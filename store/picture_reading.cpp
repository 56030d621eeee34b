/*
 * Lowers the soft address-space limit for the picture program's reading of a data file, and raises
 * it again afterwards.
 */
#include "store/picture_reading.h"

#include <sys/resource.h>

#include <cstdint>

#include "store/contained_read.h"
#include "store/data_file_checks.h"

void BeginReadingLimit() {
  rlimit limit = {};
  const uint64_t inUse = AddressSpaceInUse();
  if (inUse == 0 || getrlimit(RLIMIT_AS, &limit) != 0) return;
  const uint64_t allowance = ReadBudgetBytes + (64u << 20);
  // The soft limit may not exceed the hard one, so when the allowance would reach it the limit is
  // left as it is.
  if (limit.rlim_max != RLIM_INFINITY && inUse + allowance >= limit.rlim_max) return;
  limit.rlim_cur = inUse + allowance;
  setrlimit(RLIMIT_AS, &limit);
}

void EndReadingLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_AS, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_AS, &limit);
}
