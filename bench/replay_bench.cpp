// How fast the viewer opens a data file and answers its slider: the time
// from nothing to the first picture of the window on the file (and of it,
// the reading up front: the file's series and map), and from a slider move
// to the redrawn charts (of it, the row's reading), each the median of
// REPEATS tries. Beside each wall time, the processor time it took in this
// process and in the readers it ended (user + system), which a machine
// shared with other work stretches far less.
// Usage: replay_bench FILE.h5 [REPEATS]   (on the display in DISPLAY)
#include <sys/resource.h>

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

/// The processor time of this process and of its ended children, in ms.
double ProcessorMs() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage = {};
    getrusage(who, &usage);
    for (const timeval& time : {usage.ru_utime, usage.ru_stime}) {
      total += static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) * 1e-3;
    }
  }
  return total;
}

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
  std::vector<double> reads, readsCpu, opens, opensCpu, rowReads, moves;
  size_t rows = 0;
  const auto ms = [](const QElapsedTimer& clock) {
    return static_cast<double>(clock.nsecsElapsed()) * 1e-6;
  };
  for (int i = 0; i < repeats; ++i) {
    QElapsedTimer clock;
    clock.start();
    const double processor = ProcessorMs();
    ReplayFile file(argv[1]);
    reads.push_back(ms(clock));
    readsCpu.push_back(ProcessorMs() - processor);
    ViewWindow window(nullptr, &file);
    window.show();
    PaintNow(window);
    opens.push_back(ms(clock));
    opensCpu.push_back(ProcessorMs() - processor);
    rows = file.Rows();
    QSlider* slider = window.Slider();
    for (int step = 1; step <= 20; ++step) {
      const size_t row = static_cast<size_t>(slider->maximum() * step / 21);
      clock.restart();
      file.FrameAt(row);
      rowReads.push_back(ms(clock));
      clock.restart();
      slider->setValue(static_cast<int>(row));
      PaintNow(window);
      moves.push_back(ms(clock));
    }
  }
  std::printf(
      "rows=%zu first picture: %.1f ms (processor %.1f ms), of it the reading %.1f ms (processor "
      "%.1f ms); slider move: %.2f ms, of it the row's reading %.2f ms (medians of %d opens, %zu "
      "moves)\n",
      rows, Median(opens), Median(opensCpu), Median(reads), Median(readsCpu), Median(moves),
      Median(rowReads), repeats, moves.size());
  return 0;
}
