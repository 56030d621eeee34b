/*
 * Sets up Qt's offscreen platform for the window tests and gives them helpers: a profile copy with
 * another Max_t, a copy of a chart series' points, a comparison of two such copies, and printers
 * for Qt's geometry types in failure messages. StartOffscreenApplication must run before any form
 * is built, because it chooses the platform and initializes the application object.
 */
#include "tests/ui/offscreen_application.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "run/run_loop.h"
#include "ui/platform/application.h"

namespace {

// The offscreen platform warns at every fixed-size window that it cannot pass
// size hints on; nothing else is dropped.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("propagateSizeHints")) return;
  // Every other message is written to standard error in Qt's configured log format, one per line.
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void StartOffscreenApplication() {
  // The handler is installed first, so warnings raised while the application starts are filtered
  // too.
  qInstallMessageHandler(QuietMessages);
  // These are static so the argument count and vector outlive this call, for whatever Initialize
  // keeps of them.
  static int argc = 1;
  static char name[] = "ui_test";
  static char* argv[] = {name, nullptr};
  // This is set with overwrite before Initialize, so the offscreen platform is chosen over any
  // display in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Application.Initialize(argc, argv);
  // A handler left by an earlier case would otherwise receive this case's exceptions, so tests
  // install their own after this call.
  Application.OnException = nullptr;
}

ProgramProfile WithMaxTime(const ProgramProfile& profile, int32_t maxT) {
  ProgramProfile shorter = profile;
  shorter.ModelParams.Max_t = maxT;
  return shorter;
}

SeriesPoints PointsOf(const TChartSeries& series) {
  SeriesPoints points;
  // Index i of each of the three vectors holds point i of the series.
  for (int i = 0; i < series.Count(); ++i) {
    points.x.push_back(series.XValue(i));
    points.y.push_back(series.YValue(i));
    points.colors.push_back(series.ValueColor(i));
  }
  return points;
}

bool operator==(const SeriesPoints& a, const SeriesPoints& b) {
  // Order and colour both count: the copies are equal only if every point matches at the same
  // index.
  return a.x == b.x && a.y == b.y && a.colors == b.colors;
}

void PrintTo(const QPoint& point, std::ostream* out) {
  *out << "(" << point.x() << ", " << point.y() << ")";
}
void PrintTo(const QSize& size, std::ostream* out) {
  *out << size.width() << " x " << size.height();
}
void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
