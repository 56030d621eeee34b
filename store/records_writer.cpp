/*
 * Writes one CSV header, then one line per refresh, with each number printed to 17 significant
 * digits so that a double reads back unchanged.
 */
#include "store/records_writer.h"

RecordsWriter::RecordsWriter(std::FILE* records, RefreshDiagnostics* diagnostics)
    : records_(records), diagnostics_(diagnostics) {
  std::fputs("step,t,norm", records_);
  if (diagnostics_ != nullptr) {
    for (const char* name : DiagnosticsNames) std::fprintf(records_, ",%s", name);
  }
  std::fputc('\n', records_);
}

void RecordsWriter::Refresh(const Chain& chain, const RefreshView& view) {
  std::fprintf(records_, "%d,%.17g,%.17g", view.stepIndex, view.t, view.SumBi2);
  if (diagnostics_ != nullptr) {
    // The diagnostics come through RefreshDiagnostics, so other writers at the same step reuse
    // this computation.
    const Diagnostics& d = diagnostics_->At(chain, view);
    for (int32_t i = 0; i < DiagnosticsCount; ++i) {
      std::fprintf(records_, ",%.17g", DiagnosticsField(d, i));
    }
  }
  std::fputc('\n', records_);
}
