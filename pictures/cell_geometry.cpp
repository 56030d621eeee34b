/*
 * Lays a cell around each distinct axis value, with edges halfway between neighbours, worked in
 * log10 on a log axis and mapped back to values.
 */
#include "pictures/cell_geometry.h"

#include <algorithm>
#include <cmath>

std::vector<double> SortedDistinct(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::vector<CellSpan> CellSpans(std::vector<double> values, bool log) {
  values = SortedDistinct(std::move(values));
  // On a log axis every distance is one of logarithms.
  std::vector<double> places;
  for (double value : values) places.push_back(log ? std::log10(value) : value);
  const size_t n = places.size();
  std::vector<CellSpan> spans(n);
  if (n == 0) return spans;
  if (n == 1) {
    // A lone value has no neighbour: its cell is half a decade each way on a log axis, otherwise
    // 5% of its size each way, or 0.5 around zero; 20 gives [19, 21].
    const double half = log ? 0.5 : places[0] != 0 ? 0.05 * std::abs(places[0]) : 0.5;
    spans[0] = {places[0] - half, places[0], places[0] + half};
  } else {
    std::vector<double> edges(n + 1);
    for (size_t i = 1; i < n; ++i) edges[i] = (places[i - 1] + places[i]) / 2;
    edges[0] = places[0] - (edges[1] - places[0]);
    // The outer edges mirror the nearest inner edge: values 1, 2, 4 give inner edges 1.5 and 3,
    // and outer edges 0.5 and 5.
    edges[n] = places[n - 1] + (places[n - 1] - edges[n - 1]);
    for (size_t i = 0; i < n; ++i) spans[i] = {edges[i], places[i], edges[i + 1]};
  }
  if (log) {
    for (CellSpan& span : spans) {
      // The span's index picks the original value, so the centre is exactly the swept value, not
      // 10 raised to its logarithm.
      span = {std::pow(10.0, span.low), values[&span - spans.data()], std::pow(10.0, span.high)};
    }
  } else {
    for (size_t i = 0; i < n; ++i) spans[i].centre = values[i];
  }
  return spans;
}

bool SpansDecades(double low, double high) { return low > 0 && high >= 10 * low; }
