/*
 * Writes the refreshes as CSV. The constructor writes the header, adding the diagnostics column
 * names when diagnostics are given. DrawRefresh writes one row per refresh with the same columns.
 * A null stream makes both do nothing.
 */
#include "cli/records_front_end.h"

RecordsFrontEnd::RecordsFrontEnd(std::FILE* records, RefreshDiagnostics* diagnostics)
    : records_(records), diagnostics_(diagnostics) {
  if (records_ == nullptr) return;
  std::fputs("step,t,norm", records_);
  if (diagnostics_ != nullptr) {
    for (const char* name : DiagnosticsNames) std::fprintf(records_, ",%s", name);
  }
  std::fputc('\n', records_);
}

void RecordsFrontEnd::DrawRefresh(const RefreshPoint& point) {
  if (records_ == nullptr) return;
  // %.17g prints enough digits for every double to read back exactly.
  std::fprintf(records_, "%d,%.17g,%.17g", point.stepIndex, point.t, point.SumBi2);
  if (diagnostics_ != nullptr) {
    const Diagnostics& d = diagnostics_->At(point);
    // The values are written in field order 0 to DiagnosticsCount − 1, which must match the order
    // of DiagnosticsNames in the header.
    for (int32_t i = 0; i < DiagnosticsCount; ++i) {
      std::fprintf(records_, ",%.17g", DiagnosticsField(d, i));
    }
  }
  std::fputc('\n', records_);
}
