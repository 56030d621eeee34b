#pragma once

#include <gtest/gtest.h>

#include <string>

/// Whether a test that cannot start a component it needs (Xvfb, Slurm,
/// h5py) fails rather than skips: it does under CI=true, so that a machine
/// that lost a component cannot pass; on a user's machine the test is
/// skipped with the reason.
bool MissingComponentFails();

/// The program `name` in a folder of the PATH, or "" if none has it.
std::string FindOnPath(const std::string& name);

/// Ends the test for want of a component: a failure naming it under CI=true,
/// a skip naming it elsewhere.
#define SKIP_OR_FAIL_FOR_MISSING(why)                                          \
  do {                                                                         \
    if (MissingComponentFails()) GTEST_FAIL() << "missing component: " << why; \
    GTEST_SKIP() << why;                                                       \
  } while (false)
