#pragma once

#include <qcustomplot.h>

#include <QRgb>
#include <optional>
#include <vector>

#include "pictures/cell_geometry.h"

/// The cells of a heat map as one layerable of the chart: every cell is
/// painted in one pass over the grid, where a chart item per cell would
/// cost each cell its own object, anchors and painter state (a 200 x 200
/// map has 40 000 cells). Each cell is painted as a rectangle item would
/// paint it: filled and outlined in its colour, or hatched in the gap
/// colour without an outline where it has no value; clipped to the axis
/// rectangle, on the layer current when it is made.
class MapCells : public QCPLayerable {
 public:
  /// colours holds a cell per (i, j), row by row from the bottom:
  /// colours[j * across.size() + i] lies over across[i] and up[j]; no
  /// colour marks a gap.
  MapCells(QCPAxis* x, QCPAxis* y, std::vector<CellSpan> across, std::vector<CellSpan> up,
           std::vector<std::optional<QRgb>> colours);

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
  QRect clipRect() const override;
  void draw(QCPPainter* painter) override;

 private:
  QCPAxis* x_;
  QCPAxis* y_;
  std::vector<CellSpan> across_, up_;
  std::vector<std::optional<QRgb>> colours_;
};
