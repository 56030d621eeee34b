#pragma once

#include <cstdint>

#include "core/diagnostics.h"
#include "run/run_observer.h"

/// The diagnostics of the newest state at a refresh, computed at most once
/// per refresh however many writers ask for them.
class RefreshDiagnostics {
 public:
  const Diagnostics& At(const Chain& chain, const RefreshView& view) {
    if (view.stepIndex != step_) {
      value_ = ComputeDiagnostics(chain, view.state);
      step_ = view.stepIndex;
    }
    return value_;
  }

 private:
  int32_t step_ = -1;
  Diagnostics value_{};
};
