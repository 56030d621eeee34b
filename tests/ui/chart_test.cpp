/*
 * Draws a chart outside any window and checks the picture it saves. Each test adds series to a
 * TChart, writes a PNG or bitmap file into a temporary folder, and reads that file back as a
 * QImage to count or probe pixel colours. The fixture starts the offscreen application before it
 * makes the chart. The tests cover which colour a line is drawn in, stair-step drawing, axis
 * ranges under automatic and fixed ends, and the error for a save into a missing folder.
 */
#include "ui/platform/chart.h"

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/ui/offscreen_application.h"

namespace {

// A chart on its own, as picture files are drawn from outside a window.
class StandaloneChartTest : public testing::Test {
 protected:
  void SetUp() override {
    StartOffscreenApplication();
    chart_ = std::make_unique<TChart>();
    chart_->resize(240, 160);
    chart_->SetColor(clWhite);
  }

  // Goes through a real file rather than the widget, so the test sees what SaveToPngFile writes;
  // every call overwrites the same chart.png.
  QImage Picture() {
    const std::string file = folder_.File("chart.png");
    chart_->SaveToPngFile(file);
    return QImage(QString::fromStdString(file));
  }

  // Counts only pixels exactly equal to the converted colour, and the tests compare these totals
  // only against loose bounds such as more than 50.
  static int CountPixels(const QImage& image, TColor color) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == ToQColor(color);
    }
    return count;
  }

  TempFolder folder_;
  std::unique_ptr<TChart> chart_;
};

TEST_F(StandaloneChartTest, FastLine_DrawsInItsOwnColourWhateverThePointsCarry) {
  TFastLineSeries* series = chart_->AddFastLineSeries("Series1", clBlue);
  // x % 3 gives heights 1, 2, 0, 1, ... so the line zigzags; every point carries teal, yet no teal
  // pixel may appear.
  for (int x = 1; x <= 10; ++x) series->AddXY(x, x % 3, "", clTeal);
  const QImage picture = Picture();
  EXPECT_EQ(picture.size(), QSize(240, 160));
  EXPECT_GT(CountPixels(picture, clBlue), 50);
  EXPECT_EQ(CountPixels(picture, clTeal), 0);
  EXPECT_EQ(series->ValueColor(0), clTeal) << "the point keeps the colour it was given";
}

TEST_F(StandaloneChartTest, Line_DrawsEachSegmentInTheColourOfItsPoint) {
  TLineSeries* series = chart_->AddLineSeries("Series5", clRed, false);
  for (int x = 1; x <= 10; ++x) series->AddXY(x, x, "", x <= 5 ? clRed : clTeal);
  const QImage picture = Picture();
  EXPECT_GT(CountPixels(picture, clRed), 20);
  EXPECT_GT(CountPixels(picture, clTeal), 20);
}

TEST_F(StandaloneChartTest, LineStairs_GoAcrossAtTheEarlierHeightThenUp) {
  // Each pass builds a fresh chart with points (1,1), (2,2) and (3,0). Drawn straight, the first
  // segment climbs diagonally, so a pixel at height 1 just left of x = 2 lies off the line; drawn
  // as stairs, the line runs flat at height 1 up to x = 2, so that pixel is red.
  for (const bool stairs : {false, true}) {
    SCOPED_TRACE(stairs ? "stairs" : "straight");
    TChart chart;
    chart.resize(240, 160);
    TLineSeries* series = chart.AddLineSeries("Series", clRed, stairs);
    series->AddXY(1, 1, "", clRed);
    series->AddXY(2, 2, "", clRed);
    series->AddXY(3, 0, "", clRed);
    const std::string file = folder_.File("steps.png");
    chart.SaveToPngFile(file);
    const QImage picture(QString::fromStdString(file));
    // Just left of the second point, at the first point's height.
    const QPointF corner = series->coordsToPixels(2, 1);
    const QColor pixel =
        picture.pixelColor(static_cast<int>(corner.x()) - 3, static_cast<int>(corner.y()));
    EXPECT_EQ(pixel == ToQColor(clRed), stairs);
  }
}

TEST_F(StandaloneChartTest, Axes_AutomaticFollowsTheDataFixedKeepsItsEnds) {
  TFastLineSeries* series = chart_->AddFastLineSeries("Series1", clBlue);
  // y reaches 35.5 at x = 71, far above the fixed top of 0.4; Picture is called only to make the
  // chart draw before the ranges are read.
  for (int x = 1; x <= 71; ++x) series->AddXY(x, 0.5 * x, "", clBlue);
  chart_->LeftAxis().SetAutomatic(false);
  chart_->LeftAxis().SetMinimum(0.0);
  chart_->LeftAxis().SetMaximum(0.4);
  Picture();
  EXPECT_EQ(chart_->xAxis->range(), QCPRange(1.0, 71.0));
  EXPECT_EQ(chart_->yAxis->range(), QCPRange(0.0, 0.4));
  // A maximum below the fixed minimum of 0 is refused, and the earlier maximum stays in place.
  EXPECT_THROW(chart_->LeftAxis().SetMaximum(-0.1), std::invalid_argument);
  EXPECT_EQ(chart_->LeftAxis().Maximum(), 0.4);
}

TEST_F(StandaloneChartTest, Save_IntoAMissingFolderRaisesAFileErrorNamingIt) {
  const std::string file = folder_.File("missing/chart.bmp");
  try {
    chart_->SaveToBitmapFile(file);
    FAIL() << "no error";
  } catch (const TFileError& error) {
    EXPECT_NE(std::string(error.what()).find(file), std::string::npos) << error.what();
  }
  EXPECT_FALSE(FileExists(folder_.File("missing")));
}

}  // namespace
