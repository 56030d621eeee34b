/*
 * Draws the pictures of a parameter sweep's summary into a folder and returns the names of the
 * saved files. GridOf reduces the summary to each parameter's sorted distinct values and marks
 * which of them vary. SweepDrawing then picks a layout. With at most one varying parameter it
 * draws line plots over it. With two, where one has few values and the other many, it draws line
 * plots with a line per value of the short one. Otherwise it draws heat maps over the first two
 * varying parameters, one set per combination of the rest. Every picture shows one Quantities
 * entry, and only if some point with a result has a finite value of it.
 */
#include "pictures/sweep_pictures.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "pictures/cell_geometry.h"
#include "pictures/colour_maps.h"
#include "pictures/contour.h"
#include "pictures/map_cells.h"
#include "pictures/nice_ticks.h"
#include "pictures/picture_file.h"
#include "pictures/picture_style.h"
#include "profiles/shortest_text.h"
#include "ui/platform/chart.h"

namespace {

// Size in pixels of every picture, handed to NewPictureChart.
constexpr int PictureWidth = 900;
constexpr int PictureHeight = 600;

/// What a picture tells of a summary column.
struct Quantity {
  const char* column;
  const char* title;
  const char* unit;
  bool logScale;  // takes a log colour scale when it spans decades
  bool whole;     // counts whole things: a colour for each value
};
// Each column is looked up by FieldOf among the SummaryColumns to find the PointSummary field it
// reads. The order here is the order in which the pictures of a layout are drawn and saved.
constexpr Quantity Quantities[] = {
    {"P", "Participation number P at the end", "sites", true, false},
    {"polarons", "Number of polarons at the end", "count", false, true},
    {"width", "Width of the charge at the end", "sites", true, false},
    {"max_probability", "Largest |b_n|² at the end", "probability", false, false},
    {"P_mean_second_half", "Mean P over the second half of the run", "sites", true, false},
    {"P_min", "Least P over the run", "sites", true, false},
    {"P_max", "Largest P over the run", "sites", true, false},
    {"peak_probability_mean_second_half", "Mean peak probability over the second half",
     "probability", false, false},
    {"peak_probability_min", "Least peak probability over the run", "probability", false, false},
    {"peak_probability_max", "Largest peak probability over the run", "probability", false, false},
    {"trapping_time", "Time the peak probability first rose to 0.5", "time", true, false},
    {"msd", "Mean squared displacement at the end", "sites²", true, false},
    {"msd_mean_second_half", "Mean msd over the second half of the run", "sites²", true, false},
    {"diffusion", "Diffusion coefficient D over the second half", "sites² / time", true, false},
    {"start_probability", "|b_K|² on the starting site K at the end", "probability", false, false},
    {"X", "Centre of probability X at the end", "site", false, false},
    {"peak_site", "Site n of the peak at the end", "site", false, true},
    {"E", "Energy E at the end", "energy", false, false},
    {"norm", "Norm Σ |b_n|² at the end", "1", false, false},
    {"t", "Time t the run reached", "time", false, false},
    {"steps", "Steps the run took", "count", false, true},
};

// Returns the member pointer of the summary column with this name, or nullptr if there is none.
// DrawSweepPictures relies on the nullptr to reject a contour request for an unknown quantity.
double PointSummary::*FieldOf(const std::string& column) {
  for (const SummaryColumn& known : SummaryColumns) {
    if (column == known.name) return known.field;
  }
  return nullptr;
}

std::string Number(double value) { return ShortestText(value); }

// For example, P on a log scale gives "P (sites), log scale".
std::string ScaleLabel(const Quantity& quantity, bool log) {
  return std::string(quantity.column) + " (" + quantity.unit + ")" + (log ? ", log scale" : "");
}

/// The sweep as the pictures see it: each parameter's values, which vary.
struct Grid {
  // Outer index is the parameter's index in summary.names, for every parameter and not only the
  // varying ones.
  std::vector<std::vector<double>> values;  // ascending, per varied parameter
  // True only where the summary asks for a log axis and the smallest value is above zero, since a
  // log axis cannot hold zero or less.
  std::vector<bool> log;
  std::vector<size_t> varying;  // the parameters with more than one value
};

// Takes a parameter's values from summary.axes where that holds an entry for it, else from the
// points themselves. For example, points at 0.1, 0.1 and 0.2 give {0.1, 0.2}, which varies. A
// parameter left with one value goes into the foot line instead of onto an axis.
Grid GridOf(const SweepSummary& summary) {
  Grid grid;
  for (size_t i = 0; i < summary.names.size(); ++i) {
    std::vector<double> values;
    if (i < summary.axes.size()) {
      values = summary.axes[i];
    } else {
      for (const PointSummary& point : summary.points) values.push_back(point.values[i]);
    }
    grid.values.push_back(SortedDistinct(values));
    grid.log.push_back(i < summary.logAxes.size() && summary.logAxes[i] != 0 &&
                       grid.values.back().front() > 0);
    if (grid.values.back().size() > 1) grid.varying.push_back(i);
  }
  return grid;
}

// The lower_bound position. For a value that is in the grid it is that value's exact index: in {1,
// 2, 4}, the value 2 gives 1.
size_t IndexIn(const std::vector<double>& values, double value) {
  return static_cast<size_t>(std::lower_bound(values.begin(), values.end(), value) -
                             values.begin());
}

/// The line under every picture: what every point shares.
std::string FootLine(const SweepSummary& summary, const Grid& grid) {
  // Holds the sweep's profile, or "sweep" when it has none, before the shared settings and
  // single-valued parameters.
  std::string line = summary.profile.empty() ? "sweep" : summary.profile;
  line += ":";
  const char* separator = " ";
  for (const std::string& shared : summary.shared) {
    line += separator + shared;
    separator = ", ";
  }
  for (size_t i = 0; i < summary.names.size(); ++i) {
    if (grid.values[i].size() == 1) {
      line += separator + summary.names[i] + " = " + Number(grid.values[i][0]);
      separator = ", ";
    }
  }
  // Two lines: the parameters would not fit across the picture with the rest.
  line += "\n";
  separator = "";
  if (!summary.initial.empty()) {
    line += "initial " + summary.initial;
    separator = ", ";
  }
  if (!summary.precision.empty()) line += separator + summary.precision + " arithmetic";
  if (!summary.averagedOver.empty()) line += "; means over " + summary.averagedOver;
  // Each comparison adds 1 or 0, counting the points whose end is marked failed or missing.
  int64_t failed = 0, missing = 0;
  for (const PointSummary& point : summary.points) {
    failed += point.end == "failed";
    missing += point.end == "missing";
  }
  // For example: "; 12 points, 1 failed and 2 not finished (hatched)".
  line += "; " + std::to_string(summary.points.size()) + " points";
  if (failed + missing > 0) {
    line += ", " + std::to_string(failed) + " failed and " + std::to_string(missing) +
            " not finished (hatched)";
  }
  return line;
}

// Makes a fixed-size picture chart with the foot line set. With captions off the foot is empty.
std::unique_ptr<TChart> NewChart(const std::string& title, const std::string& across,
                                 const std::string& up, const std::string& foot) {
  auto chart = NewPictureChart(PictureWidth, PictureHeight, title, across, up);
  SetPictureFoot(*chart, foot);
  return chart;
}

/// An axis over these values: the cells' outer edges, on a log scale if
/// the values were log-spaced.
void SetValueAxis(TChart& chart, QCPAxis* axis, double low, double high, bool log) {
  // A log axis gets a ticker fitted to its range. FixRange then pins the range to exactly these
  // edges.
  if (log) {
    axis->setScaleType(QCPAxis::stLogarithmic);
    axis->setTicker(LogTicker(low, high));
  }
  FixRange(chart, axis, low, high);
}

/// The range of the finite values, if there is one.
std::optional<QCPRange> RangeOf(const std::vector<double>& values) {
  // Starts inverted, so that when no value is finite low stays above high and the test below
  // yields nullopt.
  double low = INFINITY, high = -INFINITY;
  for (double value : values) {
    if (!std::isfinite(value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  if (!(low <= high)) return std::nullopt;
  return QCPRange(low, high);
}

/// How the colours run over a quantity's values.
struct ColourScale {
  QCPColorGradient gradient;
  QCPRange range;
  bool log;
  bool whole = false;  // a colour for each whole number
};

/// The most whole numbers that each get a colour of their own.
constexpr double MaxWholeColours = 24;

/// Whether every value that is a number is a whole one (a count or a site,
/// not an ensemble's mean of them).
bool AllWhole(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double value) {
    return !std::isfinite(value) || value == std::round(value);
  });
}

// The cases are tried in order. A whole-number quantity gets a level per integer, but only when
// there are at most MaxWholeColours of them. A range crossing zero gets a diverging map that is
// symmetric about zero, for example -2..5 becomes -5..5. A log scale is used only where the
// quantity allows it and the range spans decades. A single value is widened so the scale has
// width.
ColourScale ScaleFor(const Quantity& quantity, QCPRange range, bool whole) {
  // Whole numbers are classes, not a continuum: a step of colour for each,
  // centred on it.
  if (whole && range.upper - range.lower + 1 <= MaxWholeColours) {
    QCPColorGradient gradient = SequentialGradient();
    // A range of 3..7 gives 5 levels over 2.5..7.5, each integer at the middle of its colour. A
    // single integer would give one level, so at least 2 are kept.
    gradient.setLevelCount(std::max(2, static_cast<int>(range.upper - range.lower) + 1));
    return {gradient, QCPRange(range.lower - 0.5, range.upper + 0.5), false, true};
  }
  if (range.lower < 0 && range.upper > 0) {
    const double reach = std::max(-range.lower, range.upper);
    return {DivergingGradient(), QCPRange(-reach, reach), false};
  }
  if (quantity.logScale && SpansDecades(range.lower, range.upper)) {
    return {SequentialGradient(), range, true};
  }
  if (range.lower == range.upper) {
    // For example 4 becomes 3.8..4.2, and 0 becomes -0.5..0.5.
    const double half = range.lower != 0 ? 0.05 * std::abs(range.lower) : 0.5;
    range = QCPRange(range.lower - half, range.upper + half);
  }
  return {SequentialGradient(), range, false};
}

/// A heat map of one quantity: a cell per point at its true values.
class MapPicture {
 public:
  // Keeps a reference to the grid, which must outlive the picture. The cell spans along each axis
  // are worked out once and reused for every quantity.
  MapPicture(const Grid& grid, size_t across, size_t up)
      : grid_(grid),
        across_(across),
        up_(up),
        xSpans_(CellSpans(grid.values[across], grid.log[across])),
        ySpans_(CellSpans(grid.values[up], grid.log[up])) {}

  /// The quantity's values in the grid of cells, row by row from the
  /// bottom; NaN where there is no result.
  /// A finished run whose trapping never came has an infinite time: a
  /// cell of its own, not the hatched gap of a point without a result.
  std::vector<double> Cells(const std::vector<const PointSummary*>& points,
                            double PointSummary::*field) const {
    // Row-major, with row j at the j-th ascending value of the up parameter, so row 0 lies at the
    // bottom.
    std::vector<double> cells(xSpans_.size() * ySpans_.size(), NAN);
    for (const PointSummary* point : points) {
      if (point->IsGap()) continue;
      const size_t i = IndexIn(grid_.values[across_], point->values[across_]);
      const size_t j = IndexIn(grid_.values[up_], point->values[up_]);
      const double value = point->*field;
      // Only trapping_time turns a NaN into infinity. Other quantities keep NaN, which is left
      // without a colour.
      const bool never = field == &PointSummary::trapping_time && std::isnan(value);
      cells[j * xSpans_.size() + i] = never ? INFINITY : value;
    }
    return cells;
  }

  void Draw(TChart& chart, const Quantity& quantity, const std::vector<double>& cells,
            const std::vector<double>& levels) const {
    // RangeOf ignores the infinite "never" cells, and 0..1 stands in when no cell is finite. A
    // quantity takes whole-number colours only if every finite cell is an integer, so an
    // ensemble's mean counts get a continuous scale.
    ColourScale scale = ScaleFor(quantity, RangeOf(cells).value_or(QCPRange(0, 1)),
                                 quantity.whole && AllWhole(cells));
    // A NaN cell keeps no colour.
    std::vector<std::optional<QRgb>> colours(cells.size());
    bool never = false;
    for (size_t k = 0; k < cells.size(); ++k) {
      if (std::isfinite(cells[k])) {
        colours[k] = scale.gradient.color(cells[k], scale.range, scale.log);
      } else if (std::isinf(cells[k])) {
        colours[k] = NeverColour().rgb();
        never = true;
      }
    }
    new MapCells(chart.xAxis, chart.yAxis, xSpans_, ySpans_, std::move(colours));
    SetValueAxis(chart, chart.xAxis, xSpans_.front().low, xSpans_.back().high, grid_.log[across_]);
    SetValueAxis(chart, chart.yAxis, ySpans_.front().low, ySpans_.back().high, grid_.log[up_]);
    AddColourBar(chart, quantity, scale, never);
    // The infinite "never" cells become NaN for the contours, so they do not pull the lines toward
    // them.
    std::vector<double> contoured = cells;
    for (double& value : contoured) value = std::isinf(value) ? NAN : value;
    for (double level : levels) DrawContour(chart, quantity, contoured, scale.log, level);
  }

 private:
  // Puts the scale in layout row 1, column 1, beside the plot. The shared margin group lines up
  // its top and bottom with the axis rect's.
  static void AddColourBar(TChart& chart, const Quantity& quantity, const ColourScale& scale,
                           bool never) {
    auto* bar = new QCPColorScale(&chart);
    chart.plotLayout()->addElement(1, 1, bar);
    bar->setType(QCPAxis::atRight);
    bar->setGradient(scale.gradient);
    bar->setDataRange(scale.range);
    if (scale.log) {
      bar->setDataScaleType(QCPAxis::stLogarithmic);
      bar->axis()->setTicker(LogTicker(scale.range.lower, scale.range.upper));
    }
    if (scale.whole) {
      // Ticks on the whole numbers only, at the middle of their colours.
      auto ticker = QSharedPointer<QCPAxisTickerFixed>::create();
      ticker->setTickStep(1);
      ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
      bar->axis()->setTicker(ticker);
    }
    bar->axis()->setLabel(QString::fromStdString(ScaleLabel(quantity, scale.log) +
                                                 (never ? "; solid grey: never" : "")));
    bar->axis()->setLabelFont(ToQFont(AxisFont));
    bar->axis()->setTickLabelFont(ToQFont(TickFont));
    auto* margins = new QCPMarginGroup(&chart);
    chart.axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    bar->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
  }

  /// The contour through the cell centres, in the places the axes and the
  /// colour scale measure: logarithms where they are log.
  void DrawContour(TChart& chart, const Quantity& quantity, const std::vector<double>& cells,
                   bool logValues, double level) const {
    // place takes a value into the axis's own coordinate, log10 on a log axis. back undoes it for
    // drawing.
    const auto place = [](double value, bool log) { return log ? std::log10(value) : value; };
    const auto back = [](double value, bool log) { return log ? std::pow(10.0, value) : value; };
    std::vector<double> xs, ys, values;
    for (const CellSpan& span : xSpans_) xs.push_back(place(span.centre, grid_.log[across_]));
    for (const CellSpan& span : ySpans_) ys.push_back(place(span.centre, grid_.log[up_]));
    for (double value : cells)
      values.push_back(logValues && !(value > 0) ? NAN : place(value, logValues));
    // A non-positive level has no place on a log scale, so no contour is drawn for it.
    if (logValues && !(level > 0)) return;
    const std::vector<ContourLine> lines = ContourLines(xs, ys, values, place(level, logValues));
    // Only the longest line is labelled, at its middle point, for example point 4 of 9.
    const ContourLine* longest = nullptr;
    for (const ContourLine& line : lines) {
      auto* curve = new QCPCurve(chart.xAxis, chart.yAxis);
      curve->removeFromLegend();
      curve->setPen(QPen(Qt::black, 2));
      QVector<double> x, y;
      for (const ContourPoint& point : line) {
        x.push_back(back(point.x, grid_.log[across_]));
        y.push_back(back(point.y, grid_.log[up_]));
      }
      curve->setData(x, y);
      if (longest == nullptr || line.size() > longest->size()) longest = &line;
    }
    if (longest == nullptr) return;
    const ContourPoint middle = (*longest)[longest->size() / 2];
    auto* label = new QCPItemText(&chart);
    label->position->setCoords(back(middle.x, grid_.log[across_]), back(middle.y, grid_.log[up_]));
    label->setText(QString::fromStdString(std::string(quantity.column) + " = " + Number(level)));
    label->setFont(ToQFont(LegendFont));
    label->setBrush(QBrush(Qt::white));
    label->setPadding(QMargins(3, 1, 3, 1));
  }

  const Grid& grid_;
  size_t across_, up_;
  std::vector<CellSpan> xSpans_, ySpans_;
};

/// Line plots of one quantity over one parameter, a line per value of
/// another (if any).
void DrawLines(TChart& chart, const Grid& grid, const SweepSummary& summary, size_t across,
               std::optional<size_t> by, const std::vector<const PointSummary*>& points,
               const Quantity& quantity, double PointSummary::*field) {
  const std::vector<double>& xs = grid.values[across];
  // Without a parameter to split by, a single line stands in, and its value 0 is never compared.
  const std::vector<double> lines = by ? grid.values[*by] : std::vector<double>{0.0};
  std::vector<double> all;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<double> ys(xs.size(), NAN), errors(xs.size(), NAN);
    for (const PointSummary* point : points) {
      // Keeps only this line's points.
      if (by && point->values[*by] != lines[k]) continue;
      if (point->IsGap()) continue;
      const size_t at = IndexIn(xs, point->values[across]);
      ys[at] = point->*field;
      // An ensemble's means carry their standard errors, point for point.
      if (!summary.standardErrors.empty()) {
        // standardErrors runs parallel to summary.points, found by the pointer's offset. So points
        // must point into summary.points, as AllPoints and DrawMaps do.
        errors[at] = summary.standardErrors[point - summary.points.data()].*field;
      }
    }
    all.insert(all.end(), ys.begin(), ys.end());
    // The value axis takes in the whole error bars.
    for (size_t i = 0; i < ys.size(); ++i) {
      if (std::isnan(errors[i])) continue;
      all.push_back(ys[i] - errors[i]);
      all.push_back(ys[i] + errors[i]);
    }
    QCPGraph* graph = chart.addGraph();
    const QColor colour = LineColours()[k % LineColours().size()];
    graph->setPen(QPen(colour, 2));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, colour, colour, 7));
    graph->setName(QString::fromStdString(by ? summary.names[*by] + " = " + Number(lines[k])
                                             : std::string(quantity.column)));
    graph->setData(QVector<double>(xs.begin(), xs.end()), QVector<double>(ys.begin(), ys.end()),
                   true);
    if (!summary.standardErrors.empty()) {
      auto* bars = new QCPErrorBars(chart.xAxis, chart.yAxis);
      bars->setDataPlottable(graph);
      bars->setData(QVector<double>(errors.begin(), errors.end()));
      bars->setPen(QPen(colour, 1.5));
    }
  }
  if (by) {
    // Beside the plot, where no line can run under it.
    chart.SetLegend(true, LegendFont, 12);
    // The legend is taken out of the plot's inset. It goes to the top of a column to the right,
    // whose small stretch factor leaves nearly all the width to the plot.
    chart.axisRect()->insetLayout()->take(chart.legend);
    // At the top of its column, an empty element taking the rest.
    auto* column = new QCPLayoutGrid;
    chart.plotLayout()->addElement(1, 1, column);
    chart.plotLayout()->setColumnStretchFactor(1, 0.001);
    column->addElement(0, 0, chart.legend);
    column->addElement(1, 0, new QCPLayoutElement(&chart));
    column->setRowStretchFactor(0, 0.001);
    chart.legend->setMargins(QMargins(12, 0, 8, 0));
  }
  const std::vector<CellSpan> spans = CellSpans(xs, grid.log[across]);
  // Half a cell beyond the outer values, so that their points are whole.
  const auto outer = [&](double edge, double centre) {
    // Halfway from the outermost value to its cell edge, using the geometric mean on a log axis.
    // For example, a linear value of 1 with an edge at 0.5 gives 0.75.
    return grid.log[across] ? std::sqrt(edge * centre) : (edge + centre) / 2;
  };
  SetValueAxis(chart, chart.xAxis, outer(spans.front().low, xs.front()),
               outer(spans.back().high, xs.back()), grid.log[across]);
  // The range covers every line's values and the ends of their error bars, falling back to 0..1
  // when none is finite.
  const QCPRange range = RangeOf(all).value_or(QCPRange(0, 1));
  if (quantity.logScale && SpansDecades(range.lower, range.upper)) {
    // On a log axis the padding is a factor of 1.25 at each end. The linear branch below pads by
    // 6% of the span instead. A single value of 2 gets a margin of 0.1, and a single 0 gets ±0.5.
    SetValueAxis(chart, chart.yAxis, range.lower / 1.25, range.upper * 1.25, true);
    chart.yAxis->setLabel(QString::fromStdString(ScaleLabel(quantity, true)));
  } else {
    const double margin = range.upper > range.lower ? 0.06 * (range.upper - range.lower)
                          : range.lower != 0        ? 0.05 * std::abs(range.lower)
                                                    : 0.5;
    SetValueAxis(chart, chart.yAxis, range.lower - margin, range.upper + margin, false);
  }
}

/// The pictures of one layout, saved into the folder.
class SweepDrawing {
 public:
  // Holds references to the summary, options and folder, which must outlive it. Without captions
  // the foot line is left empty.
  SweepDrawing(const SweepSummary& summary, const PictureOptions& options, PictureFolder& folder)
      : summary_(summary),
        options_(options),
        folder_(folder),
        grid_(GridOf(summary)),
        foot_(options.captions ? FootLine(summary, grid_) : "") {}

  // For example, with two varying parameters having na = 30 and nb = 4 values, and MaxLines at
  // least 4, 30 ≥ 12 picks lines over a, one per value of b. Three or more varying parameters
  // always lead to maps. With none varying, each point is drawn alone across parameter 0.
  void DrawAll() {
    const std::vector<size_t>& varying = grid_.varying;
    if (varying.size() <= 1) {
      DrawLinesOf(varying.empty() ? 0 : varying[0], std::nullopt);
      return;
    }
    const size_t a = varying[0], b = varying[1];
    const size_t na = grid_.values[a].size(), nb = grid_.values[b].size();
    if (varying.size() == 2 && nb <= MaxLines && na >= 3 * nb) return DrawLinesOf(a, b);
    if (varying.size() == 2 && na <= MaxLines && nb >= 3 * na) return DrawLinesOf(b, a);
    DrawMaps(a, b);
  }

 private:
  /// The picture's title, or none where a caption describes the figure.
  std::string Title(const std::string& title) const { return options_.captions ? title : ""; }

  // Pointers into summary_.points itself, which DrawLines needs to find each point's standard
  // errors.
  std::vector<const PointSummary*> AllPoints() const {
    std::vector<const PointSummary*> points;
    for (const PointSummary& point : summary_.points) points.push_back(&point);
    return points;
  }

  // Gathers the levels of every request naming this quantity, in request order, with duplicates
  // kept.
  std::vector<double> LevelsOf(const Quantity& quantity) const {
    std::vector<double> levels;
    for (const ContourRequest& request : options_.contours) {
      if (request.quantity == quantity.column) {
        levels.insert(levels.end(), request.levels.begin(), request.levels.end());
      }
    }
    return levels;
  }

  // A quantity with no finite value at any point that has a result gets no picture. This includes
  // a trapping_time that never came at any point.
  static bool HasValue(const std::vector<const PointSummary*>& points,
                       double PointSummary::*field) {
    return std::any_of(points.begin(), points.end(), [&](const PointSummary* point) {
      return !point->IsGap() && std::isfinite(point->*field);
    });
  }

  void DrawLinesOf(size_t across, std::optional<size_t> by) {
    const std::vector<const PointSummary*> points = AllPoints();
    for (const Quantity& quantity : Quantities) {
      double PointSummary::*field = FieldOf(quantity.column);
      if (!HasValue(points, field)) continue;
      auto chart = NewChart(Title(quantity.title), summary_.names[across],
                            ScaleLabel(quantity, false), foot_);
      DrawLines(*chart, grid_, summary_, across, by, points, quantity, field);
      folder_.Save(*chart, quantity.column);
    }
  }

  void DrawMaps(size_t across, size_t up) {
    // The combinations of the other varying parameters, in grid order.
    std::vector<size_t> others(grid_.varying.begin() + 2, grid_.varying.end());
    std::vector<std::vector<double>> combinations;
    const auto restOf = [&](const PointSummary& point) {
      std::vector<double> rest;
      for (size_t i : others) rest.push_back(point.values[i]);
      return rest;
    };
    for (const PointSummary& point : summary_.points) {
      const std::vector<double> rest = restOf(point);
      if (std::find(combinations.begin(), combinations.end(), rest) == combinations.end()) {
        combinations.push_back(rest);
      }
    }
    // Drawing stops at MaxMapPairs sets of maps, and the note on stderr says how many were left
    // out.
    if (combinations.size() > static_cast<size_t>(MaxMapPairs)) {
      std::fprintf(stderr,
                   "chainsim: the first %d of %zu combinations of the other parameters are drawn\n",
                   MaxMapPairs, combinations.size());
      combinations.resize(MaxMapPairs);
    }
    // One MapPicture serves every combination, since the cell spans depend only on the two axis
    // parameters.
    const MapPicture map(grid_, across, up);
    for (size_t k = 0; k < combinations.size(); ++k) {
      std::string suffix, fixed;
      // The suffix and the extra title words are added only when there is more than one
      // combination, giving names such as "P_2".
      if (combinations.size() > 1) {
        // Appended rather than added, which GCC 12 wrongly takes for an overlapping copy.
        suffix = "_";
        suffix += std::to_string(k);
        for (size_t i = 0; i < others.size(); ++i) {
          fixed += ", " + summary_.names[others[i]] + " = " + Number(combinations[k][i]);
        }
      }
      std::vector<const PointSummary*> points;
      for (const PointSummary& point : summary_.points) {
        // A point belongs to this map only if its values for the other parameters match the
        // combination exactly.
        if (restOf(point) == combinations[k]) points.push_back(&point);
      }
      for (const Quantity& quantity : Quantities) {
        double PointSummary::*field = FieldOf(quantity.column);
        if (!HasValue(points, field)) continue;
        auto chart = NewChart(Title(quantity.title + fixed), summary_.names[across],
                              summary_.names[up], foot_);
        map.Draw(*chart, quantity, map.Cells(points, field), LevelsOf(quantity));
        folder_.Save(*chart, quantity.column + suffix);
      }
    }
  }

  const SweepSummary& summary_;
  const PictureOptions& options_;
  PictureFolder& folder_;
  Grid grid_;
  std::string foot_;
};

}  // namespace

// Both checks run before Qt is started, so a bad request fails before any picture is written. The
// application is declared before the folder and the charts, so it is destroyed after them.
std::vector<std::string> DrawSweepPictures(const SweepSummary& summary, const std::string& folder,
                                           const PictureOptions& options) {
  if (summary.points.empty() || summary.names.empty()) {
    throw std::runtime_error("the summary holds no point to draw");
  }
  for (const ContourRequest& request : options.contours) {
    if (FieldOf(request.quantity) == nullptr) {
      throw std::runtime_error("--contour " + request.quantity +
                               ": the summary has no such quantity");
    }
  }
  const QuietQtNotes quiet;
  const std::unique_ptr<QApplication> application = OffscreenPictureApplication();
  PictureFolder pictures(folder, options.formats, options.captions);
  SweepDrawing(summary, options, pictures).DrawAll();
  return pictures.Names();
}
