/*
 * Keeps a series' points in four parallel vectors that AddXY and Clear keep equal in length, and
 * each change marks the owning chart so its next Redraw replots. The chart reads the key and value
 * ranges to scale its axes and calls draw. The two subclasses differ only in how they join the
 * points.
 */
#include "ui/platform/chart_series.h"

#include <algorithm>

#include "ui/platform/chart.h"

TChartSeries::TChartSeries(TChart* chart, const std::string& name, TColor color)
    : QCPAbstractPlottable(chart->xAxis, chart->yAxis), chart_(chart), name_(name), color_(color) {
  setName(QString::fromStdString(name));
  setPen(QPen(ToQColor(color)));
  setBrush(Qt::NoBrush);
  setAntialiased(false);
  setSelectable(QCP::stNone);
}

void TChartSeries::Clear() {
  x_.clear();
  y_.clear();
  colors_.clear();
  labels_.clear();
  Changed();
}

void TChartSeries::AddXY(double x, double y, const std::string& label, TColor color) {
  x_.push_back(x);
  y_.push_back(y);
  colors_.push_back(color);
  labels_.push_back(label);
  Changed();
}

void TChartSeries::Changed() { chart_->MarkChanged(); }

// A negative distance means a click never selects a series.
double TChartSeries::selectTest(const QPointF&, bool, QVariant*) const { return -1.0; }

// An empty series reports no range, so the chart leaves this series out of its union of ranges.
QCPRange TChartSeries::getKeyRange(bool& foundRange, QCP::SignDomain) const {
  foundRange = !x_.empty();
  if (!foundRange) return QCPRange();
  const auto [low, high] = std::minmax_element(x_.begin(), x_.end());
  return QCPRange(*low, *high);
}

QCPRange TChartSeries::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const {
  foundRange = !y_.empty();
  if (!foundRange) return QCPRange();
  const auto [low, high] = std::minmax_element(y_.begin(), y_.end());
  return QCPRange(*low, *high);
}

void TChartSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const {
  painter->fillRect(rect, ToQColor(color_));
}

void TFastLineSeries::draw(QCPPainter* painter) {
  // Fewer than two points draw nothing.
  if (Count() < 2) return;
  QPolygonF line(Count());
  for (int i = 0; i < Count(); ++i) line[i] = PixelAt(i);
  painter->setPen(QPen(ToQColor(SeriesColor()), 1));
  painter->drawPolyline(line);
}

TLineSeries::TLineSeries(TChart* chart, const std::string& name, TColor color, bool stairs)
    : TChartSeries(chart, name, color), stairs_(stairs) {}

// Each run starts at the point before it, so runs join without gaps. For colours A, A, B, the
// first line goes from point 0 to point 1 in A and the second from point 1 to point 2 in B; point
// 0's own colour is never used.
void TLineSeries::draw(QCPPainter* painter) {
  // One polyline per run of points of the same colour.
  int i = 1;
  while (i < Count()) {
    const TColor color = ValueColor(i);
    QPolygonF line;
    line << PixelAt(i - 1);
    for (; i < Count() && ValueColor(i) == color; ++i) {
      const QPointF to = PixelAt(i);
      // line.back() is the previous point, so each step goes across at the previous height and
      // then up or down to the new point.
      if (stairs_) line << QPointF(to.x(), line.back().y());
      line << to;
    }
    painter->setPen(QPen(ToQColor(color), 1));
    painter->drawPolyline(line);
  }
}
