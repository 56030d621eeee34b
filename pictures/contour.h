#pragma once

#include <vector>

struct ContourPoint {
  double x, y;
};
using ContourLine = std::vector<ContourPoint>;

/// The lines along which a quantity known at the nodes of a grid takes the
/// value `level`, by marching squares: in each square of four neighbouring
/// nodes the line crosses the sides whose ends lie on either side of the
/// level, at the place linear interpolation puts it; a square whose
/// diagonal corners lie on the same side (a saddle) is resolved by the
/// mean of its corners. A square with a NaN corner has no line. The pieces
/// are joined into polylines, closed ones ending where they began.
/// values[j * xs.size() + i] is the value at (xs[i], ys[j]); xs and ys
/// ascend.
std::vector<ContourLine> ContourLines(const std::vector<double>& xs, const std::vector<double>& ys,
                                      const std::vector<double>& values, double level);
