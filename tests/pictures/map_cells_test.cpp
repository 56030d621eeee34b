// The cells of a map painted in one pass, held to what a rectangle item per
// cell paints: the same pixels for cells of uneven sizes on linear and log
// axes, cells thinner than a pixel, cells partly and wholly outside the
// axes, and hatched gaps.
#include "pictures/map_cells.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "pictures/colour_maps.h"
#include "pictures/picture_file.h"
#include "pictures/picture_style.h"

namespace {

struct Map {
  std::vector<CellSpan> across, up;
  std::vector<std::optional<QRgb>> colours;
  bool logAcross = false;
  // The drawn ranges; narrower than the cells where some lie outside.
  double left, right, bottom, top;
};

std::unique_ptr<TChart> Chart(const Map& map) {
  auto chart = NewPictureChart(300, 200, "map", "across", "up");
  if (map.logAcross) chart->xAxis->setScaleType(QCPAxis::stLogarithmic);
  FixRange(*chart, chart->xAxis, map.left, map.right);
  FixRange(*chart, chart->yAxis, map.bottom, map.top);
  return chart;
}

/// The cells as one rectangle item each, filled and outlined in their colour
/// or hatched without an outline.
void AddItems(TChart& chart, const Map& map) {
  const QBrush gap(GapColour(), Qt::BDiagPattern);
  for (size_t j = 0; j < map.up.size(); ++j) {
    for (size_t i = 0; i < map.across.size(); ++i) {
      const std::optional<QRgb>& colour = map.colours[j * map.across.size() + i];
      auto* cell = new QCPItemRect(&chart);
      cell->setBrush(colour ? QBrush(QColor::fromRgb(*colour)) : gap);
      cell->setPen(colour ? QPen(QColor::fromRgb(*colour), 1) : QPen(Qt::NoPen));
      cell->topLeft->setCoords(map.across[i].low, map.up[j].high);
      cell->bottomRight->setCoords(map.across[i].high, map.up[j].low);
    }
  }
}

std::vector<CellSpan> Spans(const std::vector<double>& edges) {
  std::vector<CellSpan> spans;
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    spans.push_back({edges[k], (edges[k] + edges[k + 1]) / 2, edges[k + 1]});
  }
  return spans;
}

/// Colours that differ from cell to cell, with a gap every `gapEvery` cells.
std::vector<std::optional<QRgb>> Colours(size_t count, size_t gapEvery) {
  std::vector<std::optional<QRgb>> colours(count);
  for (size_t k = 0; k < count; ++k) {
    if (k % gapEvery != 3) colours[k] = qRgb(40 + 37 * k % 200, 90 + 53 * k % 160, 17 * k % 255);
  }
  return colours;
}

}  // namespace

TEST(MapCells, PaintTheSamePixelsAsARectangleItemPerCell) {
  std::vector<double> fine;  // 400 cells over 200 pixels: each under a pixel
  for (int k = 0; k <= 400; ++k) fine.push_back(k);
  std::vector<double> decades;
  for (int k = 0; k <= 12; ++k) decades.push_back(0.1 * std::pow(10.0, k / 4.0 + 0.01 * k * k));
  Map cases[] = {
      {Spans({0.25, 0.75, 1.5, 2.5}), Spans({0, 2, 4}), {}, false, 0.25, 2.5, 0, 4},
      {Spans(decades), Spans({-1, 0.5, 1, 4, 4.5}), {}, true, 0.1, decades.back(), -1, 4.5},
      {Spans(fine), Spans({0, 1, 2, 3}), {}, false, 0, 400, 0, 3},
      // Cells beyond the drawn ranges are clipped or left out.
      {Spans({-5, -3, 0, 1, 2, 9, 20}), Spans({-2, 0, 1, 2, 7}), {}, false, 0, 8, 0.5, 3},
  };
  const std::unique_ptr<QApplication> application = OffscreenPictureApplication();
  for (Map& map : cases) {
    SCOPED_TRACE(map.across.size());
    map.colours = Colours(map.across.size() * map.up.size(), 5);
    const std::unique_ptr<TChart> items = Chart(map);
    AddItems(*items, map);
    const std::unique_ptr<TChart> cells = Chart(map);
    new MapCells(cells->xAxis, cells->yAxis, map.across, map.up, map.colours);
    const std::string drawn = EncodePicture(*cells, "png");
    EXPECT_EQ(drawn, EncodePicture(*items, "png"));
    // Not a blank picture either way: the gaps' hatching is there.
    const QImage image = QImage::fromData(reinterpret_cast<const uchar*>(drawn.data()),
                                          static_cast<int>(drawn.size()), "PNG");
    int hatched = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) hatched += image.pixelColor(x, y) == GapColour();
    }
    EXPECT_GT(hatched, 0);
  }
}
