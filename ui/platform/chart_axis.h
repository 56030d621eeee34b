#pragma once

#include "ui/platform/font.h"

class QCPAxis;

/// An axis of a chart: automatic (it follows the data of the chart's series)
/// or fixed between Minimum and Maximum; labels and a dotted grid.
class TChartAxis {
 public:
  explicit TChartAxis(QCPAxis* axis);

  void SetAutomatic(bool automatic) { automatic_ = automatic; }
  bool Automatic() const { return automatic_; }

  void SetMinimum(double minimum);
  /// Refuses (throws std::invalid_argument) a maximum below the minimum.
  void SetMaximum(double maximum);
  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }

  void SetLabelFont(const TFont& font);
  void SetDottedGrid(bool visible);

  /// Sets the drawn range: the data's when automatic and there is data,
  /// else Minimum to Maximum.
  void ApplyRange(bool foundData, double low, double high);

 private:
  QCPAxis* axis_;
  bool automatic_ = true;
  double minimum_ = 0.0;
  double maximum_ = 1.0;
};
