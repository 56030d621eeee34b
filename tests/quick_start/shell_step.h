#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ShellOutcome {
  std::optional<int> status;  // nullopt: still running at the deadline, and killed
  std::string out;
  std::string err;
};

/// Runs `script` as a newcomer pastes it: `bash -e -o pipefail -c`, in
/// `folder`, with the extra environment entries "NAME=VALUE". The script
/// runs in a process group of its own, so that one still running after
/// `limit` is killed together with every program it started.
ShellOutcome RunShellStep(const std::string& script, const std::string& folder,
                          const std::vector<std::string>& environment,
                          std::chrono::milliseconds limit);
