#include "pictures/picture_style.h"

#include <cstdio>
#include <cstdlib>

QuietQtNotes::QuietQtNotes()
    : previous_(qInstallMessageHandler(
          [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
              std::fprintf(stderr, "chainsim: %s\n", message.toLocal8Bit().constData());
            }
          })) {}

QuietQtNotes::~QuietQtNotes() { qInstallMessageHandler(previous_); }

std::unique_ptr<QApplication> OffscreenPictureApplication() {
  if (QApplication::instance() != nullptr) return nullptr;
  static int argc = 1;
  static char name[] = "chainsim";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<TChart> NewPictureChart(int width, int height, const std::string& title,
                                        const std::string& across, const std::string& up) {
  auto chart = std::make_unique<TChart>();
  chart->resize(width, height);
  chart->SetColor(clWhite);
  chart->SetTitle(title, TitleFont);
  chart->BottomAxis().SetLabelFont(TickFont);
  chart->LeftAxis().SetLabelFont(TickFont);
  chart->xAxis->setLabel(QString::fromStdString(across));
  chart->yAxis->setLabel(QString::fromStdString(up));
  chart->xAxis->setLabelFont(ToQFont(AxisFont));
  chart->yAxis->setLabelFont(ToQFont(AxisFont));
  return chart;
}

void FixRange(TChart& chart, QCPAxis* axis, double low, double high) {
  TChartAxis& wrapper = axis == chart.xAxis ? chart.BottomAxis() : chart.LeftAxis();
  wrapper.SetAutomatic(false);
  wrapper.SetMinimum(low);
  wrapper.SetMaximum(high);
  axis->setRange(low, high);
}
