#include "ui/chart_panels.h"

#include "core/chain_state.h"
#include "core/initial_state.h"
#include "core/observables.h"
#include "ui/form1.h"

namespace {

constexpr TColor TwoPanelProbabilityBackground = 0xFFF4EA;
constexpr TColor TwoPanelDisplacementBackground = 0xEAE0EC;

double ReferenceProbability(int32_t n) { return refAmplitude[n] * refAmplitude[n]; }

// Component c of site n in the newest state.
double Newest(int32_t n, int32_t c) { return ChainState.stateTable[NextSlot][4 * n + c]; }

}  // namespace

void TForm1::SetUpChartPanels() {
  if (profile_.layout == WindowLayout::TwoPanel) {
    Chart1->SetColor(TwoPanelProbabilityBackground);
    Chart3->SetColor(TwoPanelDisplacementBackground);
  } else {
    Chart1->SetColor(clCream);
  }
  if (watcher_ != nullptr) watcher_->SetUpChartPanels();
}

void TForm1::ScaleProfileAxes() {
  Chart1->BottomAxis().SetMaximum(static_cast<double>(ModelParams.N));
  Chart1->LeftAxis().SetMaximum(profile_.leftAxisMaximum);
  if (watcher_ != nullptr) watcher_->ScaleProfileAxes();
}

void TForm1::DrawReferenceProfiles() {
  PlotSiteSeries(
      *Series6, [](int32_t n) { return initV[n]; }, clTeal);
  PlotSiteSeries(
      *Series5, [](int32_t n) { return initU[n]; }, clTeal);
  PlotSiteSeries(*Series2, ReferenceProbability, clTeal);
  if (watcher_ != nullptr) watcher_->DrawReferenceProfiles();
}

void TForm1::DrawStartProfiles() {
  Series1->Clear();
  PlotSiteSeries(*Series1, ReferenceProbability, clBlue);
  Series3->Clear();
  PlotSiteSeries(
      *Series3, [](int32_t n) { return initRe[n]; }, clRed);
  Series4->Clear();
  PlotSiteSeries(
      *Series4, [](int32_t n) { return initIm[n]; }, clBlue);
  if (watcher_ != nullptr) watcher_->DrawStartProfiles();
}

void TForm1::DrawRefresh(const RefreshPoint& point) {
  Series1->Clear();
  PlotSiteSeries(
      *Series1, [](int32_t n) { return Bi2[n]; }, clBlue);
  Series3->Clear();
  PlotSiteSeries(
      *Series3, [](int32_t n) { return Newest(n, 0); }, clRed);
  Series4->Clear();
  PlotSiteSeries(
      *Series4, [](int32_t n) { return Newest(n, 1); }, clBlue);
  if (profile_.redrawDisplacements) {
    Series5->Clear();
    PlotSiteSeries(
        *Series5, [](int32_t n) { return Newest(n, 2); }, clRed);
  }
  if (watcher_ != nullptr) watcher_->DrawRefresh(point);
}

void TForm1::DrawFinalProfile() {
  Series1->Clear();
  PlotSiteSeries(
      *Series1, [](int32_t n) { return Bi2[n]; }, clTeal);
  if (watcher_ != nullptr) watcher_->DrawFinalProfile();
}
