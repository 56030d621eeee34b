#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "profiles/program_profile.h"

/// Bad usage of the batch runner: reported in one line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Applies one "NAME=VALUE" override to the profile. Throws UsageError for an
/// unknown name, a value that is not wholly a number (or a scheme name), or a
/// value outside its own range.
void ApplySetting(ProgramProfile& profile, std::string_view assignment);

/// Checks what depends on several values at once (the step count must fit a
/// 32-bit integer and give at least one step, kappa * wSquared must be
/// finite). Throws UsageError.
void CheckRunnable(const ProgramProfile& profile);
