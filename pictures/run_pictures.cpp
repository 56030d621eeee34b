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
#include "pictures/colour_maps.h"
#include "pictures/map_reduction.h"
#include "pictures/nice_ticks.h"
#include "pictures/picture_style.h"
#include "profiles/parameter_table.h"
#include "profiles/shortest_text.h"
#include "sweep/sweep_summary.h"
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
std::unique_ptr<TChart> NewChart(const RunRecord& run, const PictureFolder& pictures,
                                 const std::string& title, const std::string& across,
                                 const std::string& up) {
  const bool captions = pictures.Captions();
  auto chart = NewPictureChart(PictureWidth, PictureHeight, captions ? title : "", across, up);
  if (captions) SetPictureFoot(*chart, FootLine(run));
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

/// Adds a profile of one value a site to the series, at most a point a
/// pixel column of the picture: each block of sites (EvenBlocks) is one
/// point at its middle site, numbered from 1, with the block's value
/// farthest from zero, its sign kept, so that a peak one site wide is never
/// lost between two pixels. low and high take in every value.
void AddProfile(TFastLineSeries& series, const std::vector<double>& values, TColor colour,
                double& low, double& high) {
  for (const ItemRange& block : EvenBlocks(values.size(), PictureWidth)) {
    double farthest = values[block.first];
    for (size_t n = block.first; n < block.end; ++n) {
      if (std::abs(values[n]) > std::abs(farthest)) farthest = values[n];
      low = std::min(low, values[n]);
      high = std::max(high, values[n]);
    }
    series.AddXY(static_cast<double>(block.first + block.end - 1) / 2 + 1, farthest, "", colour);
  }
}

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

void DrawProfiles(const RunRecord& run, const RunSiteRows& rows, const StartProfile& initial,
                  PictureFolder& pictures) {
  const int32_t N = run.ModelParams.N;
  const bool known = !initial.probability.empty();
  // The end: the final state's probabilities, computed as the run computes
  // them, or the last row of a run that never ended.
  std::vector<double> last = rows.lastRow;
  double lastT = run.t.back();
  if (!run.finalState.empty()) {
    last = ProbabilitiesOf(run.finalState);
    lastT = run.finalT;
  }

  auto chart = NewChart(
      run, pictures,
      known ? Format("Probability |b_n|² per site at t = %.2f (blue) and at t = 0 (fuchsia)", lastT)
            : Format("Probability |b_n|² per site at t = %.2f", lastT),
      "site n + 1", "|b_n|²");
  chart->SetLegend(true, LegendFont, 12);
  TFastLineSeries* start =
      known ? chart->AddFastLineSeries("t = 0, the initial profile", clFuchsia) : nullptr;
  TFastLineSeries* end = chart->AddFastLineSeries(Format("t = %.2f, the end", lastT), clBlue);
  double low = 0;
  double high = 0;
  if (start != nullptr) AddProfile(*start, initial.probability, clFuchsia, low, high);
  AddProfile(*end, last, clBlue, low, high);
  FitProfileAxes(*chart, N, 0, high);
  pictures.Save(*chart, "profile");

  if (run.finalState.empty()) return;
  chart = NewChart(
      run, pictures,
      known ? Format("Displacement u_n per site at t = %.2f (red) and at t = 0 (teal)", lastT)
            : Format("Displacement u_n per site at t = %.2f", lastT),
      "site n + 1", "u_n");
  chart->SetLegend(true, LegendFont, 12);
  start = known ? chart->AddFastLineSeries("t = 0, the initial displacements", clTeal) : nullptr;
  end = chart->AddFastLineSeries(Format("t = %.2f, the end", lastT), clRed);
  low = 0;
  high = 0;
  std::vector<double> u(static_cast<size_t>(N));
  for (int32_t n = 0; n < N; ++n) u[n] = run.finalState[4 * n + 2];
  if (start != nullptr) AddProfile(*start, initial.displacement, clTeal, low, high);
  AddProfile(*end, u, clRed, low, high);
  FitProfileAxes(*chart, N, low, high);
  pictures.Save(*chart, "displacement");
}

/// The rows of the run as the time axis shows them: from the first at
/// t > 0 on a log axis, since log t has no place for t = 0.
struct TimeSpan {
  size_t first;
  double low, high;  // the axis's range, in t or in log10 t
};

TimeSpan SpanOf(const RunRecord& run, bool log) {
  if (!log) {
    return {0, run.t.front(), std::max(run.t.back(), run.t.front() + run.ModelParams.h)};
  }
  const size_t first =
      static_cast<size_t>(std::upper_bound(run.t.begin(), run.t.end(), 0.0) - run.t.begin());
  return {first, std::log10(run.t[first]), std::log10(run.t.back())};
}

/// The nice ticks of log t, on an axis whose coordinate is log10 t.
QSharedPointer<QCPAxisTickerText> LogTimeTicks(double low, double high) {
  auto ticker = QSharedPointer<QCPAxisTickerText>::create();
  for (double t : NiceLogTicks(std::pow(10.0, low), std::pow(10.0, high))) {
    ticker->addTick(std::log10(t), QString::fromStdString(Format("%g", t)));
  }
  return ticker;
}

/// The space-time map of |b_n|^2 from its gathered cells, brought down to
/// one cell per pixel of the map's rectangle by the same rule, the largest
/// value of what a pixel covers.
void DrawSpaceTimeMap(const RunRecord& run, const RunSiteRows& rows, PictureFolder& pictures) {
  const int32_t N = run.ModelParams.N;
  const bool log = rows.logTime;
  const TimeSpan span = SpanOf(run, log);
  auto chart = NewChart(
      run, pictures, "Probability |b_n|² over site and time, the largest value each pixel covers",
      "site n + 1", log ? "time t (log scale)" : "time t");
  auto* map = new QCPColorMap(chart->xAxis, chart->yAxis);
  auto* scale = new QCPColorScale(chart.get());
  chart->plotLayout()->addElement(1, 1, scale);
  scale->setType(QCPAxis::atRight);
  scale->axis()->setLabel("|b_n|², probability on the site");
  scale->axis()->setLabelFont(ToQFont(AxisFont));
  scale->axis()->setTickLabelFont(ToQFont(TickFont));
  map->setColorScale(scale);
  map->setGradient(SequentialGradient());
  map->setInterpolate(false);
  auto* margins = new QCPMarginGroup(chart.get());
  chart->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  FixRange(*chart, chart->xAxis, 0.5, N + 0.5);
  FixRange(*chart, chart->yAxis, span.low, span.high);
  if (log) chart->yAxis->setTicker(LogTimeTicks(span.low, span.high));

  // Laid out once without the cells, for the pixels of the map's rectangle.
  chart->replot();
  const QRect pixels = chart->axisRect()->rect();
  LargestOfBlocksReduction cells(
      OverlappingBlocks(rows.mapRows, static_cast<size_t>(std::max(pixels.height(), 1))),
      OverlappingBlocks(rows.mapColumns, static_cast<size_t>(std::max(pixels.width(), 1))));
  for (size_t row = 0; row < rows.mapRows; ++row) cells.Add(&rows.map[row * rows.mapColumns]);
  const int across = static_cast<int>(cells.Columns());
  // A map of one row (a run stopped at its first refresh) is drawn as two
  // equal ones: the chart gives a single row no height.
  const int rowsOfCells = static_cast<int>(cells.Rows());
  const int up = std::max(rowsOfCells, 2);
  map->data()->setSize(across, up);
  // The cells' centres, half a cell in from the edges of what they span.
  const double halfSite = 0.5 * N / std::max(across, 1);
  const double halfRow = 0.5 * (rows.timeHigh - rows.timeLow) / std::max(up, 1);
  map->data()->setRange(QCPRange(0.5 + halfSite, N + 0.5 - halfSite),
                        QCPRange(rows.timeLow + halfRow, rows.timeHigh - halfRow));
  double high = 0;
  for (int j = 0; j < up; ++j) {
    for (int i = 0; i < across; ++i) {
      const double p =
          cells.Cells()[static_cast<size_t>(std::min(j, rowsOfCells - 1)) * across + i];
      map->data()->setCell(i, j, p);
      high = std::max(high, p);
    }
  }
  map->setDataRange(QCPRange(0, high > 0 ? high : 1));
  pictures.Save(*chart, "spacetime");
}

/// One line of a picture over time.
struct TimeSeries {
  std::string name;
  const std::vector<double>* values;
  QColor colour;
  int width;
};

/// Quantities over the kept refreshes. A fixed range (low < high) keeps a
/// quantity that hardly moves from filling the chart with its last digits;
/// otherwise the range is the values' and the ticks carry enough digits to
/// tell them apart. Values that are not finite (an unstable run's) are gaps.
void DrawOverTime(const RunRecord& run, bool log, PictureFolder& pictures,
                  const std::vector<TimeSeries>& series, const std::string& stem,
                  const std::string& title, const std::string& up, double low, double high) {
  const TimeSpan span = SpanOf(run, log);
  auto chart = NewChart(run, pictures, title, log ? "time t (log scale)" : "time t", up);
  if (series.size() > 1) {
    chart->SetLegend(true, LegendFont, 12);
    // Below the start of the lines, which begin high and fall; spaced so
    // that the names' underscores show.
    chart->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignLeft);
    chart->legend->setRowSpacing(3);
  }
  double least = INFINITY, most = -INFINITY;
  for (const TimeSeries& line : series) {
    QCPGraph* graph = chart->addGraph();
    graph->setName(QString::fromStdString(line.name));
    graph->setPen(QPen(line.colour, line.width));
    QVector<double> keys, values;
    for (size_t row = span.first; row < run.Rows(); ++row) {
      const double value = (*line.values)[row];
      keys.push_back(run.t[row]);
      values.push_back(std::isfinite(value) ? value : NAN);
      if (std::isfinite(value)) {
        least = std::min(least, value);
        most = std::max(most, value);
      }
    }
    graph->setData(keys, values, true);
  }
  if (log) {
    chart->xAxis->setScaleType(QCPAxis::stLogarithmic);
    chart->xAxis->setTicker(LogTicker(std::pow(10.0, span.low), std::pow(10.0, span.high)));
    FixRange(*chart, chart->xAxis, std::pow(10.0, span.low), std::pow(10.0, span.high));
  } else {
    FixRange(*chart, chart->xAxis, span.low, span.high);
  }
  if (!(low < high)) {
    if (!(least <= most)) least = most = 0;
    const double margin = 0.05 * std::max(most - least, 1e-12 * std::max(std::abs(most), 1.0));
    low = least - margin;
    high = most + margin;
    // Enough digits to tell the ticks apart however little the values move.
    chart->yAxis->setNumberFormat("g");
    chart->yAxis->setNumberPrecision(12);
  }
  FixRange(*chart, chart->yAxis, low, high);
  pictures.Save(*chart, stem);
}

/// P and the largest |b_n|^2 of every row: the file's, or in a file older
/// than the datasets that keep them, computed from the probabilities.
struct RowSeries {
  std::vector<double> P, peak;
};

RowSeries RowSeriesOf(const RunRecord& run, const ProbabilityRows& rows) {
  if (run.P.size() == run.Rows() && run.peakProbability.size() == run.Rows()) {
    return {run.P, run.peakProbability};
  }
  RowSeries series;
  const size_t N = static_cast<size_t>(run.ModelParams.N);
  rows([&](const double* p) {
    double sum = 0, squares = 0, largest = 0;
    for (size_t n = 0; n < N; ++n) {
      sum += p[n];
      squares += p[n] * p[n];
      largest = std::max(largest, p[n]);
    }
    series.P.push_back(squares > 0 ? sum * sum / squares : NAN);
    series.peak.push_back(largest);
  });
  return series;
}

/// The rows of a record that holds them.
ProbabilityRows RowsOf(const RunRecord& run) {
  return [&run](const std::function<void(const double*)>& visit) {
    const size_t N = static_cast<size_t>(run.ModelParams.N);
    for (size_t row = 0; row < run.Rows(); ++row) visit(&run.probability[row * N]);
  };
}

}  // namespace

std::string FootLine(const RunRecord& run) {
  std::string line = run.profile + ":";
  const char* separator = " ";
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.role != ParameterRole::Model) continue;
    line += separator + std::string(parameter.name) + " = " +
            ShortestText(parameter.ValueIn(run.ModelParams));
    separator = ", ";
  }
  // The initial condition as --initial spelled it (a scheme's name when the
  // run started in one).
  return line + ", initial " + run.initial + ", " + run.precision + " arithmetic; run " + run.end;
}

namespace {

/// TimeAxisIsLog with the rows' peak probabilities given.
bool LogTimeFor(const RunRecord& run, const std::vector<double>& peak, TimeAxis axis) {
  if (axis == TimeAxis::Linear || run.Rows() < 2 || !(run.t.back() > 0)) return false;
  // Two rows after t = 0 at least: a log axis needs a span.
  const size_t positive =
      static_cast<size_t>(run.t.end() - std::upper_bound(run.t.begin(), run.t.end(), 0.0));
  if (positive < 2) return false;
  if (axis == TimeAxis::Log) return true;
  // Trapped in the first tenth of the run: on a linear axis all that
  // happens before would be a thin band at the bottom of the map.
  for (size_t row = 1; row < run.Rows(); ++row) {
    if (peak[row - 1] < TrappingThreshold && peak[row] >= TrappingThreshold) {
      return run.t[row] <= run.t.front() + 0.1 * (run.t.back() - run.t.front());
    }
  }
  return false;
}

/// The rows each cell row of a log time map gathers: those whose log t
/// falls in its share of the axis, or where none does (early refreshes are
/// sparse on a log axis), the last row at or before its middle.
std::vector<ItemRange> LogTimeBlocks(const RunRecord& run, const TimeSpan& span, size_t cells) {
  std::vector<ItemRange> blocks(cells);
  const double width = (span.high - span.low) / cells;
  const auto rowFrom = [&](double logT) {
    const auto at = std::lower_bound(run.t.begin(), run.t.end(), std::pow(10.0, logT));
    return std::max(span.first, static_cast<size_t>(at - run.t.begin()));
  };
  for (size_t j = 0; j < cells; ++j) {
    ItemRange& block = blocks[j];
    block.first = j == 0 ? span.first : rowFrom(span.low + j * width);
    block.end = j + 1 == cells ? run.Rows() : rowFrom(span.low + (j + 1) * width);
    if (block.first < block.end) continue;
    const double middle = std::pow(10.0, span.low + (j + 0.5) * width);
    const size_t after =
        static_cast<size_t>(std::upper_bound(run.t.begin(), run.t.end(), middle) - run.t.begin());
    block.first = std::max(span.first, after == 0 ? 0 : after - 1);
    block.end = block.first + 1;
  }
  return blocks;
}

}  // namespace

bool TimeAxisIsLog(const RunRecord& run, TimeAxis axis) {
  return LogTimeFor(run, RowSeriesOf(run, RowsOf(run)).peak, axis);
}

RunSiteRows GatherSiteRows(const RunRecord& run, TimeAxis axis, const ProbabilityRows& rows) {
  RunSiteRows gathered;
  const size_t N = static_cast<size_t>(run.ModelParams.N);
  RowSeries series = RowSeriesOf(run, rows);
  gathered.P = std::move(series.P);
  gathered.peak = std::move(series.peak);
  const bool log = LogTimeFor(run, gathered.peak, axis);
  gathered.logTime = log;
  const TimeSpan span = SpanOf(run, log);
  // A linear axis takes blocks of rows, each row a kept refresh's share of
  // the time between the first and the last.
  std::vector<ItemRange> up;
  if (log) {
    up = LogTimeBlocks(run, span, MapCellsUp);
    gathered.timeLow = span.low;
    gathered.timeHigh = span.high;
  } else {
    up = EvenBlocks(run.Rows(), MapCellsUp);
    const double step =
        run.Rows() > 1 ? (run.t.back() - run.t.front()) / (run.Rows() - 1) : span.high - span.low;
    gathered.timeLow = run.t.front() - step / 2;
    gathered.timeHigh = run.t.back() + step / 2;
  }
  LargestOfBlocksReduction map(std::move(up), EvenBlocks(N, MapCellsAcross));
  size_t row = 0;
  rows([&](const double* p) {
    map.Add(p);
    if (++row == run.Rows()) gathered.lastRow.assign(p, p + N);
  });
  gathered.map = map.Cells();
  gathered.mapRows = map.Rows();
  gathered.mapColumns = map.Columns();
  return gathered;
}

std::vector<std::string> DrawRunPictures(const RunRecord& run, const std::string& folder,
                                         const PictureOptions& options) {
  if (run.Rows() == 0) throw std::runtime_error("the data file holds no refresh to draw");
  return DrawRunPictures(run, GatherSiteRows(run, options.timeAxis, RowsOf(run)), folder, options);
}

std::vector<std::string> DrawRunPictures(const RunRecord& run, const RunSiteRows& rows,
                                         const std::string& folder, const PictureOptions& options) {
  if (run.Rows() == 0) throw std::runtime_error("the data file holds no refresh to draw");

  // The run's own start, not the scheme's: a run started with --initial
  // site:K or gaussian:... draws that.
  const StartProfile initial = StartOf(run);
  const bool log = rows.logTime;

  // Qt's notes about the platform it runs on are no business of the user's;
  // a picture that fails to be written throws.
  const QuietQtNotes quiet;
  const std::unique_ptr<QApplication> application = OffscreenPictureApplication();

  PictureFolder pictures(folder, options.formats, options.captions);
  DrawProfiles(run, rows, initial, pictures);
  DrawSpaceTimeMap(run, rows, pictures);
  const QColor blue = ToQColor(clBlue);
  DrawOverTime(run, log, pictures, {{"X", &run.X, blue, 1}}, "centre",
               "Centre of probability X(t) = Σ (n + 1) |b_n|², across the chain", "X", 1,
               run.ModelParams.N);
  DrawOverTime(run, log, pictures, {{"P", &rows.P, blue, 1}}, "participation",
               "Participation number P(t) = 1 / Σ |b_n|⁴, the sites the charge covers", "P (sites)",
               0, 0);
  DrawOverTime(run, log, pictures, {{"max |b_n|²", &rows.peak, blue, 1}}, "peak",
               "Peak probability max_n |b_n|²(t); trapped once it stays high", "max |b_n|²", 0,
               1.02);
  std::vector<TimeSeries> energies = {{"E", &run.E, blue, 2}};
  const std::pair<const char*, const std::vector<double>*> terms[] = {{"E_hop", &run.E_hop},
                                                                      {"E_site", &run.E_site},
                                                                      {"E_coup", &run.E_coup},
                                                                      {"E_osc", &run.E_osc}};
  for (size_t i = 0; i < std::size(terms); ++i) {
    if (terms[i].second->size() == run.Rows()) {
      energies.push_back({terms[i].first, terms[i].second, LineColours()[i + 1], 1});
    }
  }
  DrawOverTime(run, log, pictures, energies, "energy",
               energies.size() > 1
                   ? "Energy E(t) = E_hop + E_site + E_coup + E_osc and its terms; lost only "
                     "through the damping wPrime"
                   : "Energy E(t) = E_hop + E_site + E_coup + E_osc, lost only through the "
                     "damping wPrime",
               "energy", 0, 0);
  return pictures.Names();
}
