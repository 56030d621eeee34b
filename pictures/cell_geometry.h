#pragma once

#include <vector>

/// Where the cells of a map lie along one axis. A cell is drawn around each
/// value the sweep took, at its true place: its edges are halfway to the
/// neighbouring values (in the logarithm, on a log axis), and the outer
/// edges as far beyond the outer values as the inner edges are within.
struct CellSpan {
  double low, centre, high;
};

/// The cells of these values, in ascending order of value; a single value
/// gets a cell a tenth of itself wide (1 wide around 0, a factor 10^0.5
/// each way on a log axis). Duplicates count once. The values of a log axis
/// must be above 0.
std::vector<CellSpan> CellSpans(std::vector<double> values, bool log);

/// The distinct values in ascending order.
std::vector<double> SortedDistinct(std::vector<double> values);

/// Whether a quantity spanning low .. high, both above 0, reads better on a
/// log scale: it spans a decade or more.
bool SpansDecades(double low, double high);
