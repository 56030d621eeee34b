#include "sweep/sweep_status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "store/data_file_reader.h"
#include "store/regular_file.h"
#include "sweep/sweep_run.h"

namespace fs = std::filesystem;

namespace {

/// The finished points the rate is taken over: recent enough to follow a
/// change of pace, enough to smooth the points' own spread.
constexpr size_t RateWindow = 1000;

/// A grid that failed everywhere would fill the terminal; the rest are in failed/.
constexpr size_t FailuresShown = 20;

/// The most of a failure note's first line shown, a few paths' worth.
constexpr uint64_t NoteLineBytes = 4096;

/// The point a file of the points' folder belongs to, if its name is that of
/// one: the digits before the first dot.
std::optional<int64_t> PointOf(const std::string& name, int64_t total) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return std::nullopt;
  int64_t point = 0;
  for (size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    point = point * 10 + (name[i] - '0');
    if (point >= total) return std::nullopt;
  }
  return point;
}

/// Whether a live run holds the claim in this lock file: a run that died
/// holds nothing, whatever it left.
bool Claimed(const fs::path& lock) {
  const int descriptor = open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  const bool held = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(descriptor);
  return held;
}

/// The first line of a failure note, read no further than a line needs: a
/// FIFO or a link to a device planted in its place is named, never waited
/// on or read without end.
std::string FirstLine(const fs::path& path) {
  try {
    const std::string head = RegularFile(path.string()).ReadHead(NoteLineBytes);
    return head.substr(0, head.find('\n'));
  } catch (const DataFileError& error) {
    return std::string("(no note: ") + error.what() + ")";
  }
}

double SecondsOf(fs::file_time_type time) {
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

struct PointFiles {
  std::set<int64_t> done, claimed, leftBehind;
  std::vector<double> finishTimes;  // seconds, of the finished files
};

PointFiles ListPoints(const std::string& folder, int64_t total) {
  PointFiles files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(folder) / "points", error)) {
    const std::string name = entry.path().filename().string();
    const std::optional<int64_t> point = PointOf(name, total);
    if (!point) continue;
    const std::string_view rest = std::string_view(name).substr(name.find('.'));
    // Only a file is a finished point: a folder of the name holds none.
    if (rest == ".h5" && entry.is_regular_file(error)) {
      files.done.insert(*point);
      files.finishTimes.push_back(SecondsOf(entry.last_write_time(error)));
    } else if (rest == ".lock" && Claimed(entry.path())) {
      files.claimed.insert(*point);
    } else if (rest == ".running.h5") {
      files.leftBehind.insert(*point);
    }
  }
  return files;
}

void TakeRate(std::vector<double> times, SweepStatus& status) {
  if (times.size() < 2) return;
  std::sort(times.begin(), times.end());
  const size_t first = times.size() > RateWindow ? times.size() - RateWindow : 0;
  const double span = times.back() - times[first];
  if (span <= 0) return;
  status.pointsPerSecond = static_cast<double>(times.size() - first - 1) / span;
  if (status.running > 0) {
    status.secondsLeft =
        static_cast<double>(status.running + status.notStarted) / status.pointsPerSecond;
  }
}

std::string Clock(double seconds) {
  const long whole = static_cast<long>(seconds + 0.5);
  char text[48];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

}  // namespace

SweepStatus ReadSweepStatus(const std::string& folder, const StopToken& stop) {
  SweepStatus status;
  status.total = ReadPlan(folder, stop).PointCount();
  const PointFiles files = ListPoints(folder, status.total);
  status.done = static_cast<int64_t>(files.done.size());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(folder) / "failed", error)) {
    const std::string name = entry.path().filename().string();
    const std::optional<int64_t> point = PointOf(name, status.total);
    // A failed point that is running again or done since counts as that.
    if (!point || name.substr(name.find('.')) != ".txt" || files.done.contains(*point) ||
        files.claimed.contains(*point)) {
      continue;
    }
    status.failed.push_back({*point, FirstLine(entry.path())});
  }
  std::sort(status.failed.begin(), status.failed.end(),
            [](const FailedPointNote& a, const FailedPointNote& b) { return a.point < b.point; });
  for (int64_t point : files.claimed) status.running += !files.done.contains(point);
  status.notStarted =
      status.total - status.done - status.running - static_cast<int64_t>(status.failed.size());
  for (int64_t point : files.leftBehind) {
    status.toContinue += !files.done.contains(point) && !files.claimed.contains(point);
  }
  TakeRate(files.finishTimes, status);
  return status;
}

std::string StatusReport(const SweepStatus& status) {
  std::string report =
      "points: " + std::to_string(status.done) + " of " + std::to_string(status.total) + " done, " +
      std::to_string(status.failed.size()) + " failed, " + std::to_string(status.running) +
      " running, " + std::to_string(status.notStarted) + " not started";
  if (status.toContinue > 0) report += " (" + std::to_string(status.toContinue) + " to continue)";
  report += "\n";
  if (status.pointsPerSecond > 0) {
    char rate[64];
    std::snprintf(rate, sizeof rate, "rate: %.3g points/s", status.pointsPerSecond);
    report += rate;
    if (status.secondsLeft >= 0) {
      report += ", time left about " + Clock(status.secondsLeft);
    } else if (!status.AllDone()) {
      report += ", no run is active";
    }
    report += "\n";
  }
  const size_t shown = std::min(status.failed.size(), FailuresShown);
  for (size_t i = 0; i < shown; ++i) {
    report +=
        "failed " + PointName(status.failed[i].point) + ": " + status.failed[i].firstLine + "\n";
  }
  if (shown < status.failed.size()) {
    report += "and " + std::to_string(status.failed.size() - shown) + " more failed in failed/\n";
  }
  return report;
}
