/*
 * Decides from CI being exactly "true" whether a missing component fails a test, and finds a
 * program the way a shell would, taking the first executable match in PATH order.
 */
#include "tests/support/missing_component.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

bool MissingComponentFails() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // Empty PATH entries, as in "a::b", are skipped rather than read as the current folder.
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}
