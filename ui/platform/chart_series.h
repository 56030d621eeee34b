#pragma once

#include <qcustomplot.h>

#include <string>
#include <vector>

#include "ui/platform/colors.h"

class TChart;

/// A series of points (x, y, label, colour) in a chart. x values are kept in
/// the order they come, which the run always makes ascending.
class TChartSeries : public QCPAbstractPlottable {
 public:
  TChartSeries(TChart* chart, const std::string& name, TColor color);

  void Clear();
  void AddXY(double x, double y, const std::string& label, TColor color);

  int Count() const { return static_cast<int>(x_.size()); }
  double XValue(int i) const { return x_[static_cast<size_t>(i)]; }
  double YValue(int i) const { return y_[static_cast<size_t>(i)]; }
  TColor ValueColor(int i) const { return colors_[static_cast<size_t>(i)]; }
  const std::string& Label(int i) const { return labels_[static_cast<size_t>(i)]; }
  TColor SeriesColor() const { return color_; }
  const std::string& Name() const { return name_; }

  double selectTest(const QPointF& pos, bool onlySelectable,
                    QVariant* details = nullptr) const override;
  QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
  QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                         const QCPRange& inKeyRange = QCPRange()) const override;

 protected:
  void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;
  QPointF PixelAt(int i) const {
    return coordsToPixels(x_[static_cast<size_t>(i)], y_[static_cast<size_t>(i)]);
  }

 private:
  void Changed();

  TChart* chart_;
  std::string name_;
  TColor color_;
  std::vector<double> x_;
  std::vector<double> y_;
  std::vector<TColor> colors_;
  std::vector<std::string> labels_;
};

/// Draws all its points as one polyline in the series' own colour, whatever
/// colour each point was given.
class TFastLineSeries : public TChartSeries {
 public:
  using TChartSeries::TChartSeries;

 protected:
  void draw(QCPPainter* painter) override;
};

/// Draws the segment that ends at each point in that point's colour, as
/// straight segments or as stairs (across at the earlier point's height, then
/// up or down). Point markers are not drawn.
class TLineSeries : public TChartSeries {
 public:
  TLineSeries(TChart* chart, const std::string& name, TColor color, bool stairs);
  bool Stairs() const { return stairs_; }

 protected:
  void draw(QCPPainter* painter) override;

 private:
  bool stairs_;
};
