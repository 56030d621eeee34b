#pragma once

#include <cstdio>

#include "run/run_observer.h"
#include "store/refresh_diagnostics.h"

/// The records of a batch run: one CSV line "step,t,norm" per refresh,
/// followed by the diagnostics of the refreshed state when it is given them.
class RecordsWriter : public RunObserver {
 public:
  /// Writes the header line. diagnostics may be null: then the lines carry none.
  explicit RecordsWriter(std::FILE* records, RefreshDiagnostics* diagnostics = nullptr);

  void Refresh(const Chain& chain, const RefreshView& view) override;

 private:
  std::FILE* records_;
  RefreshDiagnostics* diagnostics_;
};
