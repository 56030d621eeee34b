/*
 * Zeroes the process-wide parameter and chain-state records and the per-site arrays with memset
 * over their full sizeof, and clears the stop flag, so each test in one process starts as at
 * program start.
 */
#include "tests/support/reset_records.h"

#include <cstring>

#include "core/chain_state.h"
#include "core/initial_state.h"
#include "core/observables.h"
#include "run/run_loop.h"

void ResetRecordsForTesting() {
  std::memset(&ModelParams, 0, sizeof ModelParams);
  std::memset(&ChainState, 0, sizeof ChainState);
  std::memset(Bi2, 0, sizeof Bi2);
  std::memset(refAmplitude, 0, sizeof refAmplitude);
  std::memset(initRe, 0, sizeof initRe);
  std::memset(initIm, 0, sizeof initIm);
  std::memset(initU, 0, sizeof initU);
  std::memset(initV, 0, sizeof initV);
  stopRequested = 0;
}
