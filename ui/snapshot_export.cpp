#include "ui/snapshot_export.h"

#include "ui/form1.h"
#include "ui/text_format.h"

std::string SnapshotFileName(int chart, double t) {
  return "DATA/Chart" + std::to_string(chart) + "_T_" + FormatFixed(t, 1) + ".bmp";
}

void TForm1::Button2Click() {
  // The first file that cannot be written ends the export; the click
  // handler's caller shows why in the error box.
  const double t = chain_ ? chain_->T() : 0.0;
  TChart* const charts[] = {Chart1, Chart2, Chart3, Chart4, Chart5, Chart6, Chart7};
  for (int k = 1; k <= 7; ++k) charts[k - 1]->SaveToBitmapFile(SnapshotFileName(k, t));
}
