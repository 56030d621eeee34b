#include "cli/records_front_end.h"

RecordsFrontEnd::RecordsFrontEnd(std::FILE* records) : records_(records) {
  if (records_ != nullptr) std::fputs("step,t,norm\n", records_);
}

void RecordsFrontEnd::DrawRefresh(const RefreshPoint& point) {
  if (records_ != nullptr) {
    std::fprintf(records_, "%d,%.17g,%.17g\n", point.stepIndex, point.t, point.SumBi2);
  }
}
