#pragma once

/// Zeroes every process-wide record (parameters, chain state, per-site
/// arrays, stop flag) as at program start; the programs never do this.
void ResetRecordsForTesting();
