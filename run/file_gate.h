#pragma once

#include <string>

#include "core/stop_token.h"
#include "run/run_observer.h"

/// The variable that names a gate file for every run of the process and of
/// its children (sweep workers, a cluster's tasks).
inline constexpr char GateVariable[] = "CHAINSIM_TEST_GATE";

/// Holds a run at each refresh until a file exists, or until the run is
/// asked to stop. A test that needs a run to last (two sweeps sharing a
/// folder, a task stopped mid-run) holds it open for as long as it needs,
/// whatever the machine's load, instead of giving it long physics.
class FileGate : public RunObserver {
 public:
  FileGate(std::string path, const StopToken& stop) : path_(std::move(path)), stop_(stop) {}

  void Refresh(const Chain&, const RefreshView&) override;

 private:
  std::string path_;
  const StopToken& stop_;
  bool open_ = false;  // once open, stays open: no more looking
};
