/*
 * Sets up what every picture shares: a Qt message filter, an offscreen application, a blank chart
 * in the picture fonts, a foot line wrapped to the width, and fixed axis ranges. FittedFoot splits
 * the text at its own newlines and gives each line to FittedLine. FittedLine packs items ending in
 * ',' or ';' into lines no wider than the room, measured in the foot font.
 */
#include "pictures/picture_style.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

/// The room the foot element leaves its text: its margins on either side.
constexpr int FootMargins = 2 * 8;

/// Breaks one line of the foot after its separators where it would run
/// past the width.
std::string FittedLine(const std::string& line, const QFontMetricsF& metrics, double width) {
  const auto wide = [&](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text)) > width;
  };
  std::string fitted, current;
  size_t start = 0;
  while (start < line.size()) {
    // The next item, with the separator that ends it.
    size_t end = line.find_first_of(",;", start);
    end = end == std::string::npos ? line.size() : end + 1;
    // One blank after the separator stays with its item, so "a = 1, b = 2" gives the items "a = 1,
    // " and "b = 2".
    if (end < line.size() && line[end] == ' ') ++end;
    const std::string item = line.substr(start, end - start);
    // Breaking only when current holds something means an item wider than the room starts a line
    // of its own and stays whole.
    if (!current.empty() && wide(current + item)) {
      // The break takes the place of the blank after the separator.
      while (!current.empty() && current.back() == ' ') current.pop_back();
      fitted += current + "\n";
      current.clear();
    }
    current += item;
    start = end;
  }
  return fitted + current;
}

}  // namespace

// The lambda captures nothing, so it converts to a plain handler. It drops debug, info and warning
// messages, and the handler it replaces is kept for the destructor to restore.
QuietQtNotes::QuietQtNotes()
    : previous_(qInstallMessageHandler(
          [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
              std::fprintf(stderr, "chainsim: %s\n", message.toLocal8Bit().constData());
            }
          })) {}

QuietQtNotes::~QuietQtNotes() { qInstallMessageHandler(previous_); }

std::unique_ptr<QApplication> OffscreenPictureApplication() {
  // Returning null leaves an existing application in place.
  if (QApplication::instance() != nullptr) return nullptr;
  // Static because QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "chainsim";
  static char* argv[] = {name, nullptr};
  // Must be set before the application is built, which is when Qt picks its platform.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<TChart> NewPictureChart(int width, int height, const std::string& title,
                                        const std::string& across, const std::string& up) {
  auto chart = std::make_unique<TChart>();
  chart->resize(width, height);
  chart->SetColor(clWhite);
  // No title at all, rather than an empty one that keeps its room.
  if (!title.empty()) chart->SetTitle(title, TitleFont);
  chart->BottomAxis().SetLabelFont(TickFont);
  chart->LeftAxis().SetLabelFont(TickFont);
  chart->xAxis->setLabel(QString::fromStdString(across));
  chart->yAxis->setLabel(QString::fromStdString(up));
  chart->xAxis->setLabelFont(ToQFont(AxisFont));
  chart->yAxis->setLabelFont(ToQFont(AxisFont));
  return chart;
}

std::string FittedFoot(const std::string& text, int width) {
  const QFontMetricsF metrics(ToQFont(FootFont));
  const double room = width - FootMargins;
  std::string fitted;
  size_t start = 0;
  // `<=` gives a text ending in a newline an empty last line, and an empty text one empty line.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    if (start > 0) fitted += "\n";
    fitted += FittedLine(text.substr(start, end - start), metrics, room);
    start = end + 1;
  }
  return fitted;
}

void SetPictureFoot(TChart& chart, const std::string& text) {
  chart.SetFoot(FittedFoot(text, chart.width()), FootFont, Qt::AlignLeft);
}

void FixRange(TChart& chart, QCPAxis* axis, double low, double high) {
  // Any axis that is not chart.xAxis is treated as the left axis.
  TChartAxis& wrapper = axis == chart.xAxis ? chart.BottomAxis() : chart.LeftAxis();
  wrapper.SetAutomatic(false);
  wrapper.SetMinimum(low);
  wrapper.SetMaximum(high);
  // Sets the range both in the wrapper and on the QCustomPlot axis so that the two agree.
  axis->setRange(low, high);
}
