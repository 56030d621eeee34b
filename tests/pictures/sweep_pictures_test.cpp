// The pictures of a sweep, drawn from summaries made here and read back as
// images: cells at the parameters' true values, line plots for a sweep
// along one parameter, and the files of every format asked for.
#include "pictures/sweep_pictures.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "pictures/cell_geometry.h"
#include "pictures/colour_maps.h"
#include "pictures/picture_style.h"
#include "tests/support/process.h"

namespace {

/// A summary over the product of the values, the last varying fastest,
/// every point finished with P = value(point) and the other numbers 1.
template <typename F>
SweepSummary SummaryOf(const std::vector<std::string>& names,
                       const std::vector<std::vector<double>>& axes, F value) {
  SweepSummary summary;
  summary.names = names;
  summary.axes = axes;
  summary.profile = "chainsim71";
  summary.precision = "double";
  summary.shared = {"N = 71", "wPrime = 1"};
  summary.logAxes.assign(axes.size(), 0);
  size_t count = 1;
  for (const auto& axis : axes) count *= axis.size();
  for (size_t point = 0; point < count; ++point) {
    PointSummary row;
    row.point = static_cast<int64_t>(point);
    row.end = "completed";
    for (const SummaryColumn& column : SummaryColumns) row.*column.field = 1;
    row.values.resize(axes.size());
    size_t rest = point;
    for (size_t i = axes.size(); i-- > 0;) {
      row.values[i] = axes[i][rest % axes[i].size()];
      rest /= axes[i].size();
    }
    row.P = value(row.values);
    summary.points.push_back(row);
  }
  return summary;
}

QImage Picture(const TempFolder& folder, const std::string& name) {
  return QImage(QString::fromStdString(folder.File(name)));
}

/// The leftmost and rightmost columns, the lowest and highest rows, of the
/// runs of at least 30 pixels of exactly this colour along a row: a cell,
/// not the thin colour bar that holds every colour of the map too.
struct Box {
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Box BoxOf(const QImage& image, QRgb colour) {
  constexpr int LongRun = 30;
  Box box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width();) {
      int end = x;
      while (end < image.width() && (image.pixel(end, y) & 0xffffff) == (colour & 0xffffff)) ++end;
      if (end - x >= LongRun) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, end - 1);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
      x = std::max(end, x + 1);
    }
  }
  return box;
}

int PixelsOf(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  }
  return count;
}

/// The share of the picture that is not white: a map fills its plot.
double InkedShare(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  }
  return static_cast<double>(inked) / (image.width() * image.height());
}

/// How many colours of the map's palette the picture holds: its saturated
/// ones, not the greys of text, axes and gaps.
size_t PaletteColours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor colour = image.pixelColor(x, y);
      if (colour.hsvSaturation() > 80) colours.insert(colour.rgb());
    }
  }
  return colours.size();
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(SweepPictures, MapCellsHaveTheirEdgesHalfwayBetweenTheTrueValues) {
  // eta across with three values, kappa up with two; each cell its own P,
  // 2 .. 7 (less than a decade: a linear colour scale).
  const struct {
    const char* what;
    std::vector<double> across;
    bool log;
  } cases[] = {{"uneven list", {0.5, 1, 2}, false},
               {"log range", {0.1, 1, 10}, true},
               {"uneven on a log axis", {1, 2, 8}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> across = c.across;
    SweepSummary summary = SummaryOf({"eta", "kappa"}, {across, {1, 3}}, [&](const auto& v) {
      const double i =
          static_cast<double>(std::find(across.begin(), across.end(), v[0]) - across.begin());
      return 2 + i + (v[1] == 3 ? 3 : 0);
    });
    summary.logAxes = {static_cast<char>(c.log), 0};
    TempFolder folder;
    DrawSweepPictures(summary, folder.path());
    const QImage map = Picture(folder, "P.png");
    ASSERT_EQ(map.size(), QSize(900, 600));

    // Each cell is a block of its own colour; its edges are where the
    // computed spans put them along the axis, in pixels.
    const std::vector<CellSpan> spans = CellSpans(across, c.log);
    const auto place = [&](double x) { return c.log ? std::log10(x) : x; };
    const double low = place(spans.front().low), high = place(spans.back().high);
    QCPColorGradient gradient = SequentialGradient();
    for (int row = 0; row < 2; ++row) {
      std::vector<Box> boxes;
      for (int i = 0; i < 3; ++i) {
        boxes.push_back(BoxOf(map, gradient.color(2 + i + 3 * row, QCPRange(2, 7), false)));
        ASSERT_GT(boxes.back().right, boxes.back().left) << "cell " << i << " of row " << row;
      }
      const double left = boxes.front().left, right = boxes.back().right + 1;
      for (int i = 0; i < 3; ++i) {
        const double expectLeft =
            left + (right - left) * (place(spans[i].low) - low) / (high - low);
        // Within the rounding of the edge to a pixel and the one-pixel
        // outline of the cell drawn after its neighbour.
        EXPECT_NEAR(boxes[i].left, expectLeft, 2.0) << "cell " << i;
      }
      // Equal bands would put the inner edges at a third and two thirds.
      EXPECT_TRUE((c.log && c.across[1] == 1) ||
                  std::abs(boxes[1].left - (left + (right - left) / 3)) > 10);
    }
  }
}

TEST(SweepPictures, AFailedPointIsAHatchedGapAndEveryQuantityHasItsPicture) {
  SweepSummary summary = SummaryOf({"eta", "kappa"}, {{0.5, 1, 2}, {1, 2, 3}},
                                   [](const auto& v) { return v[0] * v[1]; });
  PointSummary& failed = summary.points[4];
  failed.end = "failed";
  for (const SummaryColumn& column : SummaryColumns) failed.*column.field = NAN;
  // A quantity that no point has (no site:K start) gets no picture.
  for (PointSummary& point : summary.points) point.startProbability = NAN;
  TempFolder folder;
  const std::vector<std::string> names = DrawSweepPictures(summary, folder.path());
  std::vector<std::string> expected;
  for (const SummaryColumn& column : SummaryColumns) {
    if (std::string(column.name) != "start_probability")
      expected.push_back(column.name + std::string(".png"));
  }
  EXPECT_EQ(Sorted(names), Sorted(expected));
  const QImage map = Picture(folder, "P.png");
  EXPECT_GT(PixelsOf(map, GapColour()), 1000);
  EXPECT_GT(InkedShare(map), 0.4);
}

// A count takes a colour for each of its values, not a continuum; a run
// that was never trapped is a cell of its own, not a failed point's gap.
TEST(SweepPictures, CountsTakeAColourEachAndNeverIsNotAFailure) {
  SweepSummary summary = SummaryOf({"eta", "kappa"}, {{0.5, 1, 2}, {1, 2, 3}},
                                   [](const auto& v) { return v[0] * v[1]; });
  for (PointSummary& point : summary.points) {
    point.polarons = static_cast<double>(point.point % 3 + 1);
    point.trapping_time = 10.0 * static_cast<double>(point.point + 1);
  }
  summary.points[0].trapping_time = NAN;  // finished, never trapped
  PointSummary& failed = summary.points[4];
  failed.end = "failed";
  for (const SummaryColumn& column : SummaryColumns) failed.*column.field = NAN;
  TempFolder folder;
  DrawSweepPictures(summary, folder.path());

  EXPECT_LE(PaletteColours(Picture(folder, "polarons.png")), 8u) << "three counts, three colours";
  EXPECT_GT(PaletteColours(Picture(folder, "P.png")), 30u) << "P is a continuum";

  const QImage trapping = Picture(folder, "trapping_time.png");
  const QImage P = Picture(folder, "P.png");
  // A solid cell of the never colour (runs of it, not text's odd pixel).
  EXPECT_GE(BoxOf(trapping, NeverColour().rgb()).right, 0);
  EXPECT_GT(PixelsOf(trapping, NeverColour()), 1000);
  EXPECT_EQ(BoxOf(P, NeverColour().rgb()).right, -1);
  // The failed point's hatching is in both, as much in one as in the other.
  EXPECT_GT(PixelsOf(P, GapColour()), 500);
  EXPECT_NEAR(PixelsOf(trapping, GapColour()), PixelsOf(P, GapColour()), 200);
}

TEST(SweepPictures, OneVariedParameterMakesLinePlotsAndAFewValuesOfAnotherMakeLines) {
  const std::vector<double> etas = {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 6.4};
  const struct {
    const char* what;
    std::vector<std::vector<double>> axes;
    int lines;
  } cases[] = {{"one value of kappa", {etas, {2}}, 1},
               {"two values of kappa", {etas, {1, 2}}, 2},
               {"kappa first", {{1, 2}, etas}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SweepSummary summary =
        SummaryOf({"a", "b"}, c.axes, [](const auto& v) { return v[0] + v[1]; });
    TempFolder folder;
    const std::vector<std::string> names = DrawSweepPictures(summary, folder.path());
    EXPECT_NE(std::find(names.begin(), names.end(), "P.png"), names.end());
    const QImage plot = Picture(folder, "P.png");
    ASSERT_EQ(plot.size(), QSize(900, 600));
    // Lines on white, not a filled map.
    EXPECT_LT(InkedShare(plot), 0.15);
    for (int k = 0; k < 3; ++k) {
      if (k < c.lines) {
        EXPECT_GT(PixelsOf(plot, LineColours()[k]), 300) << "line " << k;
      } else {
        EXPECT_EQ(PixelsOf(plot, LineColours()[k]), 0) << "line " << k;
      }
    }
  }
}

TEST(SweepPictures, AreWrittenInEveryFormatAskedFor) {
  const SweepSummary summary =
      SummaryOf({"eta", "kappa"}, {{0.5, 1, 2}, {1, 2}}, [](const auto& v) { return v[0] / v[1]; });
  PictureOptions options;
  options.formats = {"png", "pdf", "svg"};
  options.contours = {{"P", {1}}};
  TempFolder folder;
  const std::vector<std::string> names = DrawSweepPictures(summary, folder.path(), options);
  for (const std::string format : {"png", "pdf", "svg"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), "P." + format), names.end()) << format;
  }
  EXPECT_EQ(ReadFile(folder.File("P.png")).substr(1, 3), "PNG");
  const std::string pdf = ReadFile(folder.File("P.pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  // The map and its colour bar are images, kept lossless: never JPEG.
  EXPECT_NE(pdf.find("/Subtype /Image"), std::string::npos);
  EXPECT_EQ(pdf.find("/DCTDecode"), std::string::npos);
  const std::string svg = ReadFile(folder.File("P.svg"));
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"900"), std::string::npos) << svg.substr(0, 400);
  // Text stays text in the vector formats.
  EXPECT_NE(svg.find("Participation number"), std::string::npos);

  // Without captions: neither the title nor the foot line.
  options.captions = false;
  options.formats = {"svg"};
  DrawSweepPictures(summary, folder.path(), options);
  const std::string bare = ReadFile(folder.File("P.svg"));
  EXPECT_EQ(bare.find("Participation number"), std::string::npos);
  EXPECT_EQ(bare.find("chainsim71:"), std::string::npos);
  EXPECT_NE(svg.find("chainsim71:"), std::string::npos) << "the foot line, with captions";

  options.contours = {{"no_such_quantity", {1}}};
  EXPECT_THROW(DrawSweepPictures(summary, folder.path(), options), std::runtime_error);
}

// A foot line longer than the picture is broken after its separators, every
// line within the picture; nothing is lost, and a short one stays as it is.
TEST(PictureFoot, IsBrokenAfterItsSeparatorsToFitThePicture) {
  const QuietQtNotes quiet;
  const std::unique_ptr<QApplication> application = OffscreenPictureApplication();
  std::string foot = "chainsim71:";
  for (const char* item : {"N = 71", "eta = 0.8", "kappa = 1.5", "wSquared = 1", "wPrime = 0.5",
                           "etaII0 = 0", "disorder = 0.5", "seed = 12345", "ends = free",
                           "temperature = 0.01", "h = 0.02", "Max_t = 500", "refreshEvery = 100"}) {
    foot += std::string(foot.back() == ':' ? " " : ", ") + item;
  }
  foot += "\ninitial site:100, double arithmetic; 40 points";
  const std::string fitted = FittedFoot(foot, 600);
  const auto squeezed = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  EXPECT_EQ(squeezed(fitted), squeezed(foot)) << fitted;
  const QFontMetricsF metrics(ToQFont(FootFont));
  int lines = 0;
  for (size_t start = 0; start <= fitted.size(); ++lines) {
    const size_t end = std::min(fitted.find('\n', start), fitted.size());
    const std::string line = fitted.substr(start, end - start);
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(line)), 600 - 16) << line;
    EXPECT_NE(line.back(), ' ') << line;
    start = end + 1;
  }
  EXPECT_GE(lines, 3) << fitted;
  EXPECT_EQ(FittedFoot("chainsim71: N = 71\ndouble arithmetic", 600),
            "chainsim71: N = 71\ndouble arithmetic");
}
