/*
 * Wraps one chart axis. A fixed range is kept in minimum_ and maximum_, and ApplyRange sets either
 * it or the data's range on the axis.
 */
#include "ui/platform/chart_axis.h"

#include <qcustomplot.h>

#include <stdexcept>

TChartAxis::TChartAxis(QCPAxis* axis) : axis_(axis) {
  axis_->setSubTicks(false);
  axis_->grid()->setSubGridVisible(false);
  SetDottedGrid(true);
}

void TChartAxis::SetMinimum(double minimum) { minimum_ = minimum; }

// Only the maximum is checked against the current minimum, so the minimum must be set first;
// raising the minimum above the maximum is not refused.
void TChartAxis::SetMaximum(double maximum) {
  if (maximum < minimum_) throw std::invalid_argument("Axis maximum below its minimum");
  maximum_ = maximum;
}

void TChartAxis::SetLabelFont(const TFont& font) {
  axis_->setTickLabelFont(ToQFont(font));
  axis_->setTickLabelColor(ToQColor(font.color));
}

void TChartAxis::SetDottedGrid(bool visible) {
  axis_->grid()->setVisible(visible);
  axis_->grid()->setPen(QPen(ToQColor(clGray), 0, Qt::DotLine));
  axis_->grid()->setZeroLinePen(Qt::NoPen);
}

void TChartAxis::ApplyRange(bool foundData, double low, double high) {
  if (!automatic_ || !foundData) {
    axis_->setRange(minimum_, maximum_);
    return;
  }
  // An example: data from 0.5 to 0.5 gets the axis range -0.5 to 1.5.
  if (low == high) {
    // A flat profile still gets an axis around its value.
    low -= 1.0;
    high += 1.0;
  }
  axis_->setRange(low, high);
}
