#include "pictures/map_cells.h"

#include <utility>

#include "pictures/colour_maps.h"

namespace {

/// The pixel places of the spans' edges along an axis: low and high of each.
std::vector<std::pair<double, double>> PixelEdges(const QCPAxis& axis,
                                                  const std::vector<CellSpan>& spans) {
  std::vector<std::pair<double, double>> edges;
  edges.reserve(spans.size());
  for (const CellSpan& span : spans) {
    edges.emplace_back(axis.coordToPixel(span.low), axis.coordToPixel(span.high));
  }
  return edges;
}

}  // namespace

MapCells::MapCells(QCPAxis* x, QCPAxis* y, std::vector<CellSpan> across, std::vector<CellSpan> up,
                   std::vector<std::optional<QRgb>> colours)
    : QCPLayerable(x->parentPlot()),
      x_(x),
      y_(y),
      across_(std::move(across)),
      up_(std::move(up)),
      colours_(std::move(colours)) {}

void MapCells::applyDefaultAntialiasingHint(QCPPainter* painter) const {
  applyAntialiasingHint(painter, mAntialiased, QCP::aeItems);
}

QRect MapCells::clipRect() const { return x_->axisRect()->rect(); }

void MapCells::draw(QCPPainter* painter) {
  const std::vector<std::pair<double, double>> xs = PixelEdges(*x_, across_);
  const std::vector<std::pair<double, double>> ys = PixelEdges(*y_, up_);
  const QRectF clip = clipRect();
  const QBrush gap(GapColour(), Qt::BDiagPattern);
  const QPen none(Qt::NoPen);
  for (size_t j = 0; j < ys.size(); ++j) {
    for (size_t i = 0; i < xs.size(); ++i) {
      // Corners as a rectangle item takes them: top left at (low, high).
      const QPointF topLeft(xs[i].first, ys[j].second);
      const QPointF bottomRight(xs[i].second, ys[j].first);
      if (topLeft.toPoint() == bottomRight.toPoint()) continue;
      const QRectF rect = QRectF(topLeft, bottomRight).normalized();
      const std::optional<QRgb>& colour = colours_[j * xs.size() + i];
      // Outlined in its own colour: the rounding of neighbouring edges to
      // pixels leaves no white seam between them.
      const QPen pen = colour ? QPen(QColor::fromRgb(*colour), 1) : none;
      const double pad = pen.widthF();
      if (!rect.adjusted(-pad, -pad, pad, pad).intersects(clip)) continue;
      painter->setPen(pen);
      painter->setBrush(colour ? QBrush(QColor::fromRgb(*colour)) : gap);
      painter->drawRect(rect);
    }
  }
}
