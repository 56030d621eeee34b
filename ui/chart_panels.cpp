/*
 * Draws the chain's site profiles into the form's chart series, and after the form's own drawing
 * passes each step on to the watcher when one is set. PlotSiteSeries only appends, so the start,
 * refresh and final draws clear each series they redraw first, while the reference profiles are
 * added to whatever their series already hold. Axis scaling and every draw read the site count
 * from chain_, which must already hold a chain when they are called.
 */
#include "ui/chart_panels.h"

#include "ui/form1.h"

namespace {

constexpr TColor TwoPanelProbabilityBackground = 0xFFF4EA;
constexpr TColor TwoPanelDisplacementBackground = 0xEAE0EC;

}  // namespace

void TForm1::SetUpChartPanels() {
  // In other layouts Chart3 keeps the colour it was built with.
  if (look_.layout == WindowLayout::TwoPanel) {
    Chart1->SetColor(TwoPanelProbabilityBackground);
    Chart3->SetColor(TwoPanelDisplacementBackground);
  } else {
    Chart1->SetColor(clCream);
  }
  if (watcher_ != nullptr) watcher_->SetUpChartPanels();
}

void TForm1::ScaleProfileAxes() {
  Chart1->BottomAxis().SetMaximum(static_cast<double>(chain_->Sites()));
  Chart1->LeftAxis().SetMaximum(look_.leftAxisMaximum);
  if (watcher_ != nullptr) watcher_->ScaleProfileAxes();
}

void TForm1::DrawReferenceProfiles(const InitialStaging& initial) {
  const int32_t N = chain_->Sites();
  // The reference is drawn as the squared amplitude, so an amplitude of 0.5 at a site plots as
  // 0.25.
  auto reference = [&initial](int32_t n) {
    return initial.refAmplitude[n] * initial.refAmplitude[n];
  };
  PlotSiteSeries(
      *Series6, N, [&initial](int32_t n) { return initial.initV[n]; }, clTeal);
  PlotSiteSeries(
      *Series5, N, [&initial](int32_t n) { return initial.initU[n]; }, clTeal);
  PlotSiteSeries(*Series2, N, reference, clTeal);
  if (watcher_ != nullptr) watcher_->DrawReferenceProfiles();
}

void TForm1::DrawStartProfiles(const InitialStaging& initial) {
  const int32_t N = chain_->Sites();
  auto reference = [&initial](int32_t n) {
    return initial.refAmplitude[n] * initial.refAmplitude[n];
  };
  Series1->Clear();
  PlotSiteSeries(*Series1, N, reference, clBlue);
  Series3->Clear();
  PlotSiteSeries(
      *Series3, N, [&initial](int32_t n) { return initial.initRe[n]; }, clRed);
  Series4->Clear();
  PlotSiteSeries(
      *Series4, N, [&initial](int32_t n) { return initial.initIm[n]; }, clBlue);
  if (watcher_ != nullptr) watcher_->DrawStartProfiles();
}

void TForm1::DrawRefresh(const RefreshView& view) {
  const int32_t N = chain_->Sites();
  // Component c of site n in the newest state.
  auto newest = [&view](int32_t c) {
    // The state holds four values per site, with component c of site n at 4n + c; component 1 of
    // site 2 is index 9.
    return [&view, c](int32_t n) { return view.state[4 * n + c]; };
  };
  Series1->Clear();
  PlotSiteSeries(
      *Series1, N, [&view](int32_t n) { return view.probability[n]; }, clBlue);
  Series3->Clear();
  PlotSiteSeries(*Series3, N, newest(0), clRed);
  Series4->Clear();
  PlotSiteSeries(*Series4, N, newest(1), clBlue);
  // Series5 is redrawn from component 2 only when the look asks for it; otherwise it keeps what
  // was last drawn into it.
  if (look_.redrawDisplacements) {
    Series5->Clear();
    PlotSiteSeries(*Series5, N, newest(2), clRed);
  }
  if (watcher_ != nullptr) watcher_->DrawRefresh(view);
}

void TForm1::DrawFinalProfile() {
  // The final line comes from the chain's own probabilities, drawn in teal in place of the last
  // refresh.
  const std::span<const double> Bi2 = chain_->Probabilities();
  Series1->Clear();
  PlotSiteSeries(
      *Series1, chain_->Sites(), [&Bi2](int32_t n) { return Bi2[n]; }, clTeal);
  if (watcher_ != nullptr) watcher_->DrawFinalProfile();
}
