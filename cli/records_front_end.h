#pragma once

#include <cstdio>

#include "cli/diagnostics.h"
#include "run/run_front_end.h"

/// The batch runner's front end: one CSV line "step,t,norm" per refresh,
/// followed by the diagnostics of the refreshed state when it is given them.
class RecordsFrontEnd : public RunFrontEnd {
 public:
  /// records may be null: then nothing is written.
  explicit RecordsFrontEnd(std::FILE* records, RefreshDiagnostics* diagnostics = nullptr);

  void DrawRefresh(const RefreshPoint& point) override;

 private:
  std::FILE* records_;
  RefreshDiagnostics* diagnostics_;
};
