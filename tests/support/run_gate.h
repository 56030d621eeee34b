#pragma once

#include <fstream>
#include <string>

#include "run/file_gate.h"
#include "tests/support/process.h"

/// Holds every chainsim run started with its Environment() at each refresh
/// until Open(): a run lasts as long as the test needs, on a loaded machine
/// and under the sanitizers alike, and a stop still ends it.
class RunGate {
 public:
  explicit RunGate(const TempFolder& folder) : path_(folder.File("gate-open")) {}

  std::string Environment() const { return std::string(GateVariable) + "=" + path_; }
  void Open() const { std::ofstream(path_).close(); }

 private:
  std::string path_;
};
