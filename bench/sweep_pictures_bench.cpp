// sweep_pictures_bench [REPEATS] [SIDE]: draws every picture of a SIDE x SIDE
// summary (24 x 24 unless told: 576 points, log-spaced axes, P spanning
// decades, a contour, a few failed points) into a temporary folder and prints the wall time and the
// processor time of each drawing and their medians: on a machine shared with other work the wall
// time is mostly waiting. The summary is made here, so that the time is the drawing's alone.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/sweep_pictures.h"

namespace {

SweepSummary Summary(int side) {
  SweepSummary summary;
  summary.names = {"kappa", "eta"};
  summary.logAxes = {1, 1};
  summary.profile = "chainsim71";
  summary.precision = "double";
  summary.shared = {"N = 71", "wSquared = 1", "wPrime = 1", "Max_t = 300"};
  summary.axes.resize(2);
  const double last = side - 1;
  for (int i = 0; i < side; ++i) {
    summary.axes[0].push_back(0.5 * std::pow(8.0, i / last));
    summary.axes[1].push_back(0.1 * std::pow(30.0, i / last));
  }
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      PointSummary point;
      point.point = i * side + j;
      point.values = {summary.axes[0][i], summary.axes[1][j]};
      point.end = point.point % 97 == 5 ? "failed" : "completed";
      const double kappa = point.values[0], eta = point.values[1];
      const double P = std::clamp(12 * eta / kappa, 1.0, 71.0);
      for (const SummaryColumn& column : SummaryColumns) {
        point.*column.field = point.end == "failed" ? NAN : std::sin(kappa * 3 + eta) + 2;
      }
      if (point.end == "failed") {
        summary.points.push_back(point);
        continue;
      }
      point.P = point.P_mean = point.P_min = point.P_max = P;
      point.width = std::sqrt(P);
      point.E = kappa - 2 * eta;
      point.trapping_time = 10 * P;
      summary.points.push_back(point);
    }
  }
  return summary;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int side = argc > 2 ? std::max(2, std::atoi(argv[2])) : 24;
  const SweepSummary summary = Summary(side);
  PictureOptions options;
  options.contours = {{"P", {10}}};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sweep_pictures_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<double> seconds, processor;
  size_t pictures = 0;
  for (int repeat = 0; repeat < repeats; ++repeat) {
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t startClock = std::clock();
    pictures = DrawSweepPictures(summary, folder.string(), options).size();
    processor.push_back(static_cast<double>(std::clock() - startClock) / CLOCKS_PER_SEC);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::printf("drawing %d: %zu pictures of %zu points in %.3f s (processor %.3f s)\n", repeat + 1,
                pictures, summary.points.size(), seconds.back(), processor.back());
  }
  std::filesystem::remove_all(folder);
  std::sort(seconds.begin(), seconds.end());
  std::sort(processor.begin(), processor.end());
  std::printf("median: %.3f s (processor %.3f s) for %zu pictures\n", seconds[seconds.size() / 2],
              processor[processor.size() / 2], pictures);
  return 0;
}
