#pragma once

#include "store/summary_file.h"
#include "store/summary_layout.h"
#include "store/summary_record.h"

/// The peak probability at which a run counts as trapped (trapping_time).
inline constexpr double TrappingThreshold = 0.5;
