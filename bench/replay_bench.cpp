// How fast the viewer opens a data file and answers its slider: the time
// from nothing to the first picture of the window on the file, and from a
// slider move to the redrawn charts, each the median of REPEATS tries.
// Usage: replay_bench FILE.h5 [REPEATS]   (on the display in DISPLAY)
#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "viewer/replay_file.h"
#include "viewer/view_window.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

/// Paints every chart now, as the next event processing would.
void PaintNow(ViewWindow& window) {
  for (int i = 0; i < static_cast<int>(ViewChart::Count); ++i) {
    window.Chart(static_cast<ViewChart>(i))->replot(QCustomPlot::rpImmediateRefresh);
  }
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: replay_bench FILE.h5 [REPEATS]\n");
    return 2;
  }
  const int repeats = argc == 3 ? std::atoi(argv[2]) : 5;
  QApplication application(argc, argv);
  std::vector<double> reads, opens, moves;
  size_t rows = 0;
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer clock;
    clock.start();
    ReplayFile file(argv[1]);
    reads.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
    ViewWindow window(nullptr, &file);
    window.show();
    PaintNow(window);
    opens.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
    rows = file.Rows();
    QSlider* slider = window.Slider();
    for (int step = 1; step <= 20; ++step) {
      clock.restart();
      slider->setValue(slider->maximum() * step / 21);
      PaintNow(window);
      moves.push_back(static_cast<double>(clock.nsecsElapsed()) * 1e-6);
    }
  }
  std::printf(
      "rows=%zu read_ms=%.1f open_ms=%.1f slider_ms=%.2f (medians of %d opens, %zu moves)\n", rows,
      Median(reads), Median(opens), Median(moves), repeats, moves.size());
  return 0;
}
