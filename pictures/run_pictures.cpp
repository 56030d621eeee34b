#include "pictures/run_pictures.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/initial_state.h"
#include "core/observables.h"
#include "pictures/picture_style.h"
#include "profiles/parameter_table.h"
#include "ui/platform/chart.h"

namespace {

constexpr int PictureWidth = 900;
constexpr int PictureHeight = 500;

std::string Format(const char* format, double a, double b = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

/// A white chart of picture size with a title, axis names and the foot line.
std::unique_ptr<TChart> NewChart(const RunRecord& run, const std::string& title,
                                 const std::string& across, const std::string& up) {
  auto chart = NewPictureChart(PictureWidth, PictureHeight, title, across, up);
  chart->SetFoot(FootLine(run), FootFont, Qt::AlignLeft);
  return chart;
}

/// Profiles are drawn across the sites 1 .. N from 0 (or from their
/// lowest value) to a little above their highest value.
void FitProfileAxes(TChart& chart, int32_t N, double low, double high) {
  chart.BottomAxis().SetAutomatic(false);
  chart.BottomAxis().SetMinimum(1);
  chart.BottomAxis().SetMaximum(N);
  chart.LeftAxis().SetAutomatic(false);
  const double margin = 0.05 * std::max(high - low, std::abs(high) + 1e-300);
  chart.LeftAxis().SetMinimum(low < 0 ? low - margin : 0.0);
  chart.LeftAxis().SetMaximum(high + margin);
}

class PictureFolder {
 public:
  explicit PictureFolder(std::string folder) : folder_(std::move(folder)) {}
  /// A picture that cannot be written is noted and the others are still
  /// drawn, so that the error names every one that is missing.
  void Save(TChart& chart, const std::string& name) {
    try {
      chart.SaveToPngFile(folder_ + "/" + name);
      names_.push_back(name);
    } catch (const TFileError& error) {
      failures_ += (failures_.empty() ? "" : "; ") + std::string(error.what());
    }
  }
  /// The pictures written; throws std::runtime_error naming every one that
  /// was not.
  std::vector<std::string> Names() const {
    if (!failures_.empty()) throw std::runtime_error(failures_);
    return names_;
  }

 private:
  std::string folder_;
  std::vector<std::string> names_;
  std::string failures_;
};

}  // namespace

StartProfile StartOf(const RunRecord& run) {
  StartProfile start;
  const int32_t N = run.ModelParams.N;
  if (!run.initialState.empty()) {
    start.probability = ProbabilitiesOf(run.initialState);
    for (int32_t n = 0; n < N; ++n) start.displacement.push_back(run.initialState[4 * n + 2]);
    return start;
  }
  const std::optional<InitialScheme> scheme = SchemeNamed(run.initial);
  if (!scheme) return start;
  Chain reference(run.ModelParams);
  const InitialStaging initial = BuildInitialState(reference, *scheme);
  for (int32_t n = 0; n < N; ++n) {
    const double re = initial.initRe[n];
    const double im = initial.initIm[n];
    start.probability.push_back(re * re + im * im);
    start.displacement.push_back(initial.initU[n]);
  }
  return start;
}

namespace {

void DrawProfiles(const RunRecord& run, const StartProfile& initial, PictureFolder& pictures) {
  const int32_t N = run.ModelParams.N;
  const bool known = !initial.probability.empty();
  // The end: the final state's probabilities, computed as the run computes
  // them, or the last row of a run that never ended.
  std::vector<double> last(N);
  double lastT = run.t.back();
  if (!run.finalState.empty()) {
    last = ProbabilitiesOf(run.finalState);
    lastT = run.finalT;
  } else {
    std::copy_n(run.probability.end() - N, N, last.begin());
  }

  auto chart = NewChart(
      run,
      known ? Format("Probability |b_n|² per site at t = %.2f (blue) and at t = 0 (fuchsia)", lastT)
            : Format("Probability |b_n|² per site at t = %.2f", lastT),
      "site n + 1", "|b_n|²");
  chart->SetLegend(true, LegendFont, 12);
  TFastLineSeries* start =
      known ? chart->AddFastLineSeries("t = 0, the initial profile", clFuchsia) : nullptr;
  TFastLineSeries* end = chart->AddFastLineSeries(Format("t = %.2f, the end", lastT), clBlue);
  double high = 0;
  for (int32_t n = 0; n < N; ++n) {
    if (start != nullptr) {
      start->AddXY(n + 1, initial.probability[n], "", clFuchsia);
      high = std::max(high, initial.probability[n]);
    }
    end->AddXY(n + 1, last[n], "", clBlue);
    high = std::max(high, last[n]);
  }
  FitProfileAxes(*chart, N, 0, high);
  pictures.Save(*chart, "profile.png");

  if (run.finalState.empty()) return;
  chart = NewChart(
      run,
      known ? Format("Displacement u_n per site at t = %.2f (red) and at t = 0 (teal)", lastT)
            : Format("Displacement u_n per site at t = %.2f", lastT),
      "site n + 1", "u_n");
  chart->SetLegend(true, LegendFont, 12);
  start = known ? chart->AddFastLineSeries("t = 0, the initial displacements", clTeal) : nullptr;
  end = chart->AddFastLineSeries(Format("t = %.2f, the end", lastT), clRed);
  double low = 0;
  high = 0;
  for (int32_t n = 0; n < N; ++n) {
    const double u = run.finalState[4 * n + 2];
    if (start != nullptr) {
      const double u0 = initial.displacement[n];
      start->AddXY(n + 1, u0, "", clTeal);
      low = std::min(low, u0);
      high = std::max(high, u0);
    }
    end->AddXY(n + 1, u, "", clRed);
    low = std::min(low, u);
    high = std::max(high, u);
  }
  FitProfileAxes(*chart, N, low, high);
  pictures.Save(*chart, "displacement.png");
}

void DrawSpaceTimeMap(const RunRecord& run, PictureFolder& pictures) {
  const int32_t N = run.ModelParams.N;
  const size_t rows = run.Rows();
  auto chart = NewChart(run, "Probability |b_n|² over site and time, one row per kept refresh",
                        "site n + 1", "time t");
  auto* map = new QCPColorMap(chart->xAxis, chart->yAxis);
  map->data()->setSize(N, static_cast<int>(rows));
  map->data()->setRange(QCPRange(1, N), QCPRange(run.t.front(), run.t.back()));
  double high = 0;
  for (size_t row = 0; row < rows; ++row) {
    for (int32_t n = 0; n < N; ++n) {
      const double p = run.probability[row * N + n];
      map->data()->setCell(n, static_cast<int>(row), p);
      high = std::max(high, p);
    }
  }
  auto* scale = new QCPColorScale(chart.get());
  chart->plotLayout()->addElement(1, 1, scale);
  scale->setType(QCPAxis::atRight);
  scale->axis()->setLabel("|b_n|²");
  scale->axis()->setLabelFont(ToQFont(AxisFont));
  scale->axis()->setTickLabelFont(ToQFont(TickFont));
  map->setColorScale(scale);
  map->setGradient(QCPColorGradient::gpThermal);
  map->setDataRange(QCPRange(0, high > 0 ? high : 1));
  map->setInterpolate(false);
  auto* margins = new QCPMarginGroup(chart.get());
  chart->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);

  chart->BottomAxis().SetAutomatic(false);
  chart->BottomAxis().SetMinimum(0.5);
  chart->BottomAxis().SetMaximum(N + 0.5);
  chart->LeftAxis().SetAutomatic(false);
  chart->LeftAxis().SetMinimum(run.t.front());
  chart->LeftAxis().SetMaximum(std::max(run.t.back(), run.t.front() + run.ModelParams.h));
  pictures.Save(*chart, "spacetime.png");
}

/// A quantity over the kept refreshes. A fixed range (low < high) keeps a
/// quantity that hardly moves from filling the chart with its last digits.
void DrawOverTime(const RunRecord& run, PictureFolder& pictures, const std::vector<double>& values,
                  const std::string& name, const std::string& title, const std::string& up,
                  double low, double high) {
  auto chart = NewChart(run, title, "time t", up);
  TFastLineSeries* series = chart->AddFastLineSeries(name, clBlue);
  for (size_t row = 0; row < run.Rows(); ++row) series->AddXY(run.t[row], values[row], "", clBlue);
  if (low < high) {
    chart->LeftAxis().SetAutomatic(false);
    chart->LeftAxis().SetMinimum(low);
    chart->LeftAxis().SetMaximum(high);
  } else {
    // Enough digits to tell the ticks apart however little the values move.
    chart->yAxis->setNumberFormat("g");
    chart->yAxis->setNumberPrecision(12);
  }
  pictures.Save(*chart, name + ".png");
}

}  // namespace

std::string FootLine(const RunRecord& run) {
  std::string line = run.profile + ":";
  char value[40];
  const char* separator = " ";
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.role != ParameterRole::Model) continue;
    std::snprintf(value, sizeof value, "%g", parameter.ValueIn(run.ModelParams));
    line += separator + std::string(parameter.name) + " = " + value;
    separator = ", ";
  }
  // The initial condition as --initial spelled it (a scheme's name when the
  // run started in one).
  return line + ", initial " + run.initial + ", " + run.precision + " arithmetic; run " + run.end;
}

std::vector<std::string> DrawRunPictures(const RunRecord& run, const std::string& folder) {
  if (run.Rows() == 0) throw std::runtime_error("the data file holds no refresh to draw");

  // The run's own start, not the scheme's: a run started with --initial
  // site:K or gaussian:... draws that.
  const StartProfile initial = StartOf(run);

  // Qt's notes about the platform it runs on are no business of the user's;
  // a picture that fails to be written throws.
  const QuietQtNotes quiet;
  const std::unique_ptr<QApplication> application = OffscreenPictureApplication();

  PictureFolder pictures(folder);
  DrawProfiles(run, initial, pictures);
  DrawSpaceTimeMap(run, pictures);
  DrawOverTime(run, pictures, run.X, "centre",
               "Centre of probability X(t) = Σ (n + 1) |b_n|², across the chain", "X", 1,
               run.ModelParams.N);
  DrawOverTime(
      run, pictures, run.E, "energy",
      "Energy E(t) = E_hop + E_site + E_coup + E_osc, lost only through the damping wPrime", "E", 0,
      0);
  return pictures.Names();
}
