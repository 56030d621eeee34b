/*
 * Builds the charts' colours: both map gradients share one setup of RGB interpolation, 350 levels
 * and the gap colour for NaN, and differ only in their stops.
 */
#include "pictures/colour_maps.h"

namespace {

QCPColorGradient GradientOf(std::initializer_list<std::pair<double, QColor>> stops) {
  QCPColorGradient gradient;
  gradient.clearColorStops();
  for (const auto& [position, colour] : stops) gradient.setColorStopAt(position, colour);
  gradient.setColorInterpolation(QCPColorGradient::ciRGB);
  // Enough levels that neighbouring cells of close values still differ.
  gradient.setLevelCount(350);
  // NaN cells take the NaN colour instead of an end colour of the gradient.
  gradient.setNanHandling(QCPColorGradient::nhNanColor);
  gradient.setNanColor(GapColour());
  return gradient;
}

}  // namespace

QCPColorGradient SequentialGradient() {
  // Eleven evenly spaced stops, from dark violet at 0 to yellow at 1.
  return GradientOf({{0.0, QColor(68, 1, 84)},
                     {0.1, QColor(72, 36, 117)},
                     {0.2, QColor(65, 68, 135)},
                     {0.3, QColor(53, 95, 141)},
                     {0.4, QColor(42, 120, 142)},
                     {0.5, QColor(33, 145, 140)},
                     {0.6, QColor(34, 168, 132)},
                     {0.7, QColor(68, 191, 112)},
                     {0.8, QColor(122, 209, 81)},
                     {0.9, QColor(189, 223, 38)},
                     {1.0, QColor(253, 231, 37)}});
}

QCPColorGradient DivergingGradient() {
  // The near-white stop sits at the midpoint 0.5, so a data range symmetric about zero puts zero
  // on it.
  return GradientOf({{0.0, QColor(5, 48, 97)},
                     {0.25, QColor(67, 147, 195)},
                     {0.5, QColor(247, 247, 247)},
                     {0.75, QColor(214, 96, 77)},
                     {1.0, QColor(103, 0, 31)}});
}

const std::vector<QColor>& LineColours() {
  // Built once on the first call and returned by reference, so every caller shares the same six
  // colours.
  static const std::vector<QColor> colours = {QColor(0, 114, 178),  QColor(213, 94, 0),
                                              QColor(0, 158, 115),  QColor(204, 121, 167),
                                              QColor(86, 180, 233), QColor(230, 159, 0)};
  return colours;
}

QColor GapColour() { return QColor(200, 200, 200); }

QColor NeverColour() { return QColor(110, 110, 110); }
