#include "pictures/sweep_pictures.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "pictures/picture_style.h"
#include "ui/platform/chart.h"

namespace {

constexpr int PictureWidth = 900;
constexpr int PictureHeight = 600;

/// What a picture shows of each point.
struct Quantity {
  const char* file;
  const char* title;
  double PointSummary::*field;
};
constexpr Quantity Quantities[] = {
    {"P", "Participation number P at the last kept refresh", &PointSummary::P},
    {"polarons", "Number of polarons at the last kept refresh", &PointSummary::polarons},
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::unique_ptr<TChart> NewChart(const std::string& title, const std::string& across,
                                 const std::string& up) {
  auto chart = NewPictureChart(PictureWidth, PictureHeight, title, across, up);
  return chart;
}

/// The distinct values of varied parameter i, in grid order.
std::vector<double> ValuesOf(const SweepSummary& summary, size_t i) {
  std::vector<double> values;
  for (const PointSummary& point : summary.points) {
    if (std::find(values.begin(), values.end(), point.values[i]) == values.end()) {
      values.push_back(point.values[i]);
    }
  }
  return values;
}

/// Ticks at the cell centres 0 .. n-1, labelled with the values.
QSharedPointer<QCPAxisTickerText> ValueTicks(const std::vector<double>& values) {
  auto ticker = QSharedPointer<QCPAxisTickerText>::create();
  const size_t step = std::max<size_t>(1, values.size() / 12);
  for (size_t i = 0; i < values.size(); i += step) {
    ticker->addTick(static_cast<double>(i), QString::fromStdString(Number(values[i])));
  }
  return ticker;
}

/// The means of an ensemble with bars of one standard error either side.
void DrawErrorBars(const SweepSummary& summary, const Quantity& quantity, TChart& chart) {
  QVector<double> across, value, error;
  for (size_t k = 0; k < summary.points.size(); ++k) {
    const PointSummary& point = summary.points[k];
    const double spread = summary.standardErrors[k].*quantity.field;
    if (point.IsGap() || std::isnan(spread)) continue;
    across.push_back(point.values[0]);
    value.push_back(point.*quantity.field);
    error.push_back(spread);
  }
  QCPGraph* means = chart.addGraph(chart.xAxis, chart.yAxis);
  means->setLineStyle(QCPGraph::lsNone);
  means->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 5));
  means->setData(across, value);
  auto* bars = new QCPErrorBars(chart.xAxis, chart.yAxis);
  bars->setDataPlottable(means);
  bars->setData(error);
  // The value axis takes in the whole bars, the other the end points, each
  // with a margin.
  QCPRange values = chart.yAxis->range();
  for (int i = 0; i < value.size(); ++i) {
    values.expand(QCPRange(value[i] - error[i], value[i] + error[i]));
  }
  const double valueMargin = 0.05 * (values.size() > 0 ? values.size() : 1.0);
  chart.LeftAxis().SetAutomatic(false);
  chart.LeftAxis().SetMinimum(values.lower - valueMargin);
  chart.LeftAxis().SetMaximum(values.upper + valueMargin);
  const QCPRange ends = chart.xAxis->range();
  const double endMargin = 0.03 * (ends.size() > 0 ? ends.size() : 1.0);
  chart.BottomAxis().SetAutomatic(false);
  chart.BottomAxis().SetMinimum(ends.lower - endMargin);
  chart.BottomAxis().SetMaximum(ends.upper + endMargin);
}

void DrawLine(const SweepSummary& summary, const Quantity& quantity, const std::string& file,
              TChart& chart) {
  TLineSeries* series = chart.AddLineSeries(quantity.file, clBlue, false);
  for (const PointSummary& point : summary.points) {
    if (!point.IsGap()) series->AddXY(point.values[0], point.*quantity.field, "", clBlue);
  }
  chart.rescaleAxes();
  if (!summary.standardErrors.empty()) DrawErrorBars(summary, quantity, chart);
  chart.SaveToPngFile(file);
}

/// A heat map over the first two varied parameters of the points that
/// `in` admits.
template <typename Admits>
void DrawMap(const SweepSummary& summary, const Quantity& quantity, Admits in, TChart& chart) {
  const std::vector<double> across = ValuesOf(summary, 0);
  const std::vector<double> up = ValuesOf(summary, 1);
  auto* map = new QCPColorMap(chart.xAxis, chart.yAxis);
  map->data()->setSize(static_cast<int>(across.size()), static_cast<int>(up.size()));
  map->data()->setRange(QCPRange(0, across.size() - 1.0), QCPRange(0, up.size() - 1.0));
  for (int x = 0; x < static_cast<int>(across.size()); ++x) {
    for (int y = 0; y < static_cast<int>(up.size()); ++y) map->data()->setCell(x, y, NAN);
  }
  double low = INFINITY, high = -INFINITY;
  for (const PointSummary& point : summary.points) {
    if (!in(point) || point.IsGap()) continue;
    const int x =
        static_cast<int>(std::find(across.begin(), across.end(), point.values[0]) - across.begin());
    const int y = static_cast<int>(std::find(up.begin(), up.end(), point.values[1]) - up.begin());
    const double value = point.*quantity.field;
    map->data()->setCell(x, y, value);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  auto* scale = new QCPColorScale(&chart);
  chart.plotLayout()->addElement(1, 1, scale);
  scale->setType(QCPAxis::atRight);
  scale->axis()->setLabel(quantity.file);
  scale->axis()->setLabelFont(ToQFont(AxisFont));
  map->setColorScale(scale);
  // No white in the gradient: white is a gap.
  QCPColorGradient gradient(QCPColorGradient::gpJet);
  gradient.setNanHandling(QCPColorGradient::nhTransparent);  // gaps stay white
  map->setGradient(gradient);
  if (!(low <= high)) low = high = 0;
  map->setDataRange(QCPRange(low, high > low ? high : low + 1));
  map->setInterpolate(false);
  chart.xAxis->setTicker(ValueTicks(across));
  chart.yAxis->setTicker(ValueTicks(up));
  chart.BottomAxis().SetAutomatic(false);
  chart.BottomAxis().SetMinimum(-0.5);
  chart.BottomAxis().SetMaximum(across.size() - 0.5);
  chart.LeftAxis().SetAutomatic(false);
  chart.LeftAxis().SetMinimum(-0.5);
  chart.LeftAxis().SetMaximum(up.size() - 0.5);
}

}  // namespace

std::vector<std::string> DrawSweepPictures(const SweepSummary& summary, const std::string& folder) {
  if (summary.points.empty() || summary.names.empty()) {
    throw std::runtime_error("the summary holds no point to draw");
  }
  const QuietQtNotes quiet;
  const std::unique_ptr<QApplication> application = OffscreenPictureApplication();

  std::vector<std::string> names;
  std::string failures;
  // A picture that cannot be written is noted and the others are still
  // drawn, so that the error names every one that is missing.
  auto attempt = [&](const std::string& file, const std::function<void()>& draw) {
    try {
      draw();
      names.push_back(file);
    } catch (const TFileError& error) {
      failures += (failures.empty() ? "" : "; ") + std::string(error.what());
    }
  };
  auto save = [&](TChart& chart, const std::string& file) {
    attempt(file, [&] { chart.SaveToPngFile(folder + "/" + file); });
  };
  auto written = [&] {
    if (!failures.empty()) throw std::runtime_error(failures);
    return names;
  };
  if (summary.names.size() == 1) {
    for (const Quantity& quantity : Quantities) {
      auto chart = NewChart(quantity.title, summary.names[0], quantity.file);
      const std::string file = std::string(quantity.file) + ".png";
      attempt(file, [&] { DrawLine(summary, quantity, folder + "/" + file, *chart); });
    }
    return written();
  }
  // The combinations of the parameters after the first two, in grid order.
  std::vector<std::vector<double>> others;
  for (const PointSummary& point : summary.points) {
    const std::vector<double> rest(point.values.begin() + 2, point.values.end());
    if (std::find(others.begin(), others.end(), rest) == others.end()) others.push_back(rest);
  }
  if (others.size() > static_cast<size_t>(MaxMapPairs)) {
    std::fprintf(stderr,
                 "chainsim: the first %d of %zu combinations of the other parameters are drawn\n",
                 MaxMapPairs, others.size());
    others.resize(MaxMapPairs);
  }
  for (size_t k = 0; k < others.size(); ++k) {
    std::string suffix, fixed;
    if (others.size() > 1 || !others[k].empty()) {
      suffix = std::to_string(k);
      suffix.insert(suffix.begin(), '_');
      for (size_t i = 0; i < others[k].size(); ++i) {
        fixed += ", " + summary.names[i + 2] + " = " + Number(others[k][i]);
      }
    }
    auto in = [&](const PointSummary& point) {
      return std::equal(point.values.begin() + 2, point.values.end(), others[k].begin());
    };
    for (const Quantity& quantity : Quantities) {
      auto chart = NewChart(quantity.title + fixed, summary.names[0], summary.names[1]);
      DrawMap(summary, quantity, in, *chart);
      save(*chart, std::string(quantity.file) + suffix + ".png");
    }
  }
  return written();
}
