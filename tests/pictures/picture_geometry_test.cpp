// Where the pictures put things, computed without drawing: the cells of a
// sweep map, its contour lines and the options that choose them.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "pictures/cell_geometry.h"
#include "pictures/contour.h"
#include "pictures/nice_ticks.h"
#include "pictures/picture_options.h"

namespace {

struct SpanCase {
  const char* what;
  std::vector<double> values;
  bool log;
  std::vector<double> edges;  // n + 1, ascending
};

}  // namespace

TEST(CellSpans, PutEdgesHalfwayBetweenTheTrueValues) {
  const SpanCase cases[] = {
      {"uneven list", {0.5, 1, 2}, false, {0.25, 0.75, 1.5, 2.5}},
      {"given out of order, with a repeat", {2, 0.5, 1, 2}, false, {0.25, 0.75, 1.5, 2.5}},
      {"even", {1, 3}, false, {0, 2, 4}},
      {"log range",
       {0.1, 1, 10},
       true,
       {std::pow(10, -1.5), std::pow(10, -0.5), std::pow(10, 0.5), std::pow(10, 1.5)}},
      {"uneven on a log axis", {1, 2, 8}, true, {std::sqrt(0.5), std::sqrt(2), 4, 16}},
      {"single value", {4}, false, {3.8, 4.2}},
      {"single value on a log axis", {4}, true, {4 / std::sqrt(10), 4 * std::sqrt(10)}},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CellSpan> spans = CellSpans(c.values, c.log);
    ASSERT_EQ(spans.size() + 1, c.edges.size());
    const std::vector<double> sorted = SortedDistinct(c.values);
    for (size_t i = 0; i < spans.size(); ++i) {
      EXPECT_NEAR(spans[i].low, c.edges[i], 1e-12 * c.edges.back());
      EXPECT_NEAR(spans[i].high, c.edges[i + 1], 1e-12 * c.edges.back());
      // The value itself, not a place computed from it.
      EXPECT_EQ(spans[i].centre, sorted[i]);
    }
  }
}

TEST(CellSpans, ALogScaleIsForQuantitiesSpanningADecade) {
  EXPECT_TRUE(SpansDecades(1.2, 71));
  EXPECT_TRUE(SpansDecades(1, 10));
  EXPECT_FALSE(SpansDecades(1, 9.9));
  EXPECT_FALSE(SpansDecades(0, 71));
  EXPECT_FALSE(SpansDecades(-3, 71));
}

namespace {

/// A field sampled at the nodes of a grid, values[j * nx + i].
struct Field {
  std::vector<double> xs, ys, values;
};

template <typename F>
Field Sample(std::vector<double> xs, std::vector<double> ys, F f) {
  Field field{std::move(xs), std::move(ys), {}};
  for (double y : field.ys) {
    for (double x : field.xs) field.values.push_back(f(x, y));
  }
  return field;
}

std::vector<double> Range(double start, double stop, int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(start + (stop - start) * i / (count - 1));
  return values;
}

bool OnGridLine(const Field& field, const ContourPoint& point) {
  for (double x : field.xs) {
    if (point.x == x) return true;
  }
  for (double y : field.ys) {
    if (point.y == y) return true;
  }
  return false;
}

}  // namespace

TEST(Contour, OfAPlaneIsOneStraightLineAcrossTheGrid) {
  const Field field =
      Sample(Range(0, 4, 5), Range(0, 4, 5), [](double x, double y) { return x + y; });
  const std::vector<ContourLine> lines = ContourLines(field.xs, field.ys, field.values, 3.3);
  ASSERT_EQ(lines.size(), 1u);
  // It crosses every square it passes once: the pieces are joined in order.
  ASSERT_GE(lines[0].size(), 5u);
  for (const ContourPoint& point : lines[0]) {
    EXPECT_NEAR(point.x + point.y, 3.3, 1e-12);
    EXPECT_TRUE(OnGridLine(field, point));
  }
  for (size_t k = 1; k < lines[0].size(); ++k) {
    EXPECT_LT(std::hypot(lines[0][k].x - lines[0][k - 1].x, lines[0][k].y - lines[0][k - 1].y),
              1.5);
  }
  // Its ends are on the grid's border.
  for (const ContourPoint& end : {lines[0].front(), lines[0].back()}) {
    EXPECT_TRUE(end.x == 0 || end.y == 0 || end.x == 4 || end.y == 4);
  }
}

TEST(Contour, AroundAHillIsClosedAndAGapBreaksIt) {
  Field field =
      Sample(Range(-3, 3, 13), Range(-3, 3, 13), [](double x, double y) { return x * x + y * y; });
  std::vector<ContourLine> lines = ContourLines(field.xs, field.ys, field.values, 4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].front().x, lines[0].back().x);
  EXPECT_EQ(lines[0].front().y, lines[0].back().y);
  for (const ContourPoint& point : lines[0]) {
    EXPECT_NEAR(std::hypot(point.x, point.y), 2, 0.1);
  }
  // A missing point on the ring: the squares around it have no line, so
  // the ring opens into one line with two ends.
  field.values[6 * 13 + 10] = NAN;  // (x, y) = (2, 0)
  lines = ContourLines(field.xs, field.ys, field.values, 4);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].front().x == lines[0].back().x && lines[0].front().y == lines[0].back().y);
}

TEST(Contour, ASaddleIsSplitByTheMeanOfItsCorners) {
  // 1 at (0, 0) and (1, 1), 0 at (1, 0) and (0, 1): two pieces that do not
  // cross, each cutting off one corner. Where the mean (0.5) is above the
  // level the high corners are joined and the low ones cut off; below it,
  // the other way round.
  const std::vector<double> xs = {0, 1}, ys = {0, 1};
  const std::vector<double> values = {1, 0, 0, 1};
  const struct {
    double level;
    std::vector<ContourPoint> cutOff;
  } cases[] = {{0.4, {{1, 0}, {0, 1}}}, {0.6, {{0, 0}, {1, 1}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    const std::vector<ContourLine> lines = ContourLines(xs, ys, values, c.level);
    ASSERT_EQ(lines.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      ASSERT_EQ(lines[k].size(), 2u);
      // Both ends 0.4 from the same corner, one of those cut off.
      bool found = false;
      for (const ContourPoint& corner : c.cutOff) {
        found |=
            std::abs(std::hypot(lines[k][0].x - corner.x, lines[k][0].y - corner.y) - 0.4) <
                1e-12 &&
            std::abs(std::hypot(lines[k][1].x - corner.x, lines[k][1].y - corner.y) - 0.4) < 1e-12;
      }
      EXPECT_TRUE(found) << lines[k][0].x << "," << lines[k][0].y;
    }
  }
}

TEST(Contour, OfTheContinuumEstimateFollowsItsRatio) {
  // P = 12 eta / kappa over a log-spaced kappa x eta grid in the places a
  // map draws it (log10 of each): P = 10 lies along eta / kappa = 5 / 6.
  std::vector<double> kappas, etas;
  for (int i = 0; i < 12; ++i) {
    kappas.push_back(std::log10(0.5 * std::pow(8.0, i / 11.0)));
    etas.push_back(std::log10(0.2 * std::pow(10.0, i / 11.0)));
  }
  const Field field = Sample(kappas, etas, [](double lk, double le) {
    return std::log10(12 * std::pow(10, le) / std::pow(10, lk));
  });
  const std::vector<ContourLine> lines =
      ContourLines(field.xs, field.ys, field.values, std::log10(10.0));
  ASSERT_EQ(lines.size(), 1u);
  for (const ContourPoint& point : lines[0]) {
    EXPECT_NEAR(std::pow(10, point.y) / std::pow(10, point.x), 10.0 / 12, 1e-9);
  }
}

TEST(PictureOptions, AreReadOrRefusedWithTheirName) {
  std::vector<std::string> rest;
  const PictureOptions options =
      ParsePictureOptions({"a.h5", "--format", "svg,png", "out", "--time-axis", "log", "--contour",
                           "P=10,20", "--contour", "width=3"},
                          rest);
  EXPECT_EQ(rest, (std::vector<std::string>{"a.h5", "out"}));
  EXPECT_EQ(options.formats, (PictureFormats{"svg", "png"}));
  EXPECT_EQ(options.timeAxis, TimeAxis::Log);
  ASSERT_EQ(options.contours.size(), 2u);
  EXPECT_EQ(options.contours[0].quantity, "P");
  EXPECT_EQ(options.contours[0].levels, (std::vector<double>{10, 20}));
  EXPECT_EQ(options.contours[1].levels, (std::vector<double>{3}));
  EXPECT_TRUE(options.captions);
  EXPECT_FALSE(ParsePictureOptions({"a.h5", "--no-captions", "out"}, rest).captions);
  EXPECT_EQ(rest, (std::vector<std::string>{"a.h5", "out", "a.h5", "out"}));

  const std::vector<std::vector<std::string>> refused = {
      {"--format", "png,gif"},   {"--format", "png,png"}, {"--format", ""},
      {"--time-axis", "square"}, {"--contour", "P"},      {"--contour", "P=ten"},
      {"--contour", "=3"},       {"--contour", "P=1,,2"}, {"--format"}};
  for (const std::vector<std::string>& arguments : refused) {
    rest.clear();
    EXPECT_THROW(ParsePictureOptions(arguments, rest), std::invalid_argument) << arguments[0];
  }
}

TEST(NiceLogTicks, AreOneTwoFiveOrDecadesOrEveryDigit) {
  const struct {
    double low, high;
    std::vector<double> ticks;
  } cases[] = {
      {0.5, 8, {0.5, 1, 2, 5}},       {0.1, 3, {0.1, 0.2, 0.5, 1, 2}},
      {1, 71, {1, 2, 5, 10, 20, 50}}, {1, 1e5, {1, 10, 100, 1000, 1e4, 1e5}},
      {3, 9, {3, 4, 5, 6, 7, 8, 9}},  {0, 5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NiceLogTicks(c.low, c.high), c.ticks) << c.low << " .. " << c.high;
  }
}
