#include "sweep/sweep_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "profiles/run_settings.h"
#include "run/stop_signals.h"
#include "store/contained_read.h"
#include "store/data_file_checks.h"
#include "store/data_file_reader.h"
#include "store/regular_file.h"
#include "store/resume_point.h"
#include "store/trial_continuation.h"
#include "store/whole_file.h"
#include "sweep/point_file.h"
#include "sweep/sweep_collect.h"
#include "sweep/sweep_worker.h"

namespace fs = std::filesystem;

namespace {

/// The most of a failed point's log its note takes: the run's own messages
/// are a few lines.
constexpr uint64_t LogBytes = 64 << 10;

/// The most a plan's file may hold: a plan of MaxPoints points takes about
/// 125 MB with one parameter varied, 460 MB with fourteen.
constexpr uint64_t PlanBytes = uint64_t{1} << 30;

/// What the file an earlier run of a point left behind holds.
enum class Leftover {
  Unusable,   // nothing, or nothing this point's run can take up
  Continue,   // this point's run, stopped or killed: it goes on
  Completed,  // this point's run, ended but not yet renamed: it is kept
  Stopped,    // the sweep was stopped while the file was read
};

/// Reads the leftover in a contained reader: a file that crashes or hangs
/// the HDF5 library is unusable, never the end of the sweep.
Leftover Examine(const std::string& path, const SweepPlan& plan, int64_t point,
                 const StopToken& stop) {
  std::error_code error;
  if (!fs::exists(path, error) && !fs::is_symlink(path, error)) return Leftover::Unusable;
  const ContainedRead read = ReadContained(
      [&] {
        try {
          const PointSummary ended = SummarisePointFile(path, plan, point);
          if (ended.end == "completed" || ended.end == "cut-off") return std::string("completed");
        } catch (const std::exception&) {
          // No run that ended: perhaps one to continue.
        }
        ReadResumePoint(path);
        uint64_t size = 0;
        {
          // Closed before the continuation opens the file for writing.
          const CheckedDataFile opened(path);
          CheckPointFileAgainstPlan(opened, plan, point);
          size = opened.Size();
        }
        // Damage that only writing reaches (a killed write of a compressed
        // chunk) would fail the continuation and the point with it: the
        // writes are tried first, as run --resume tries them.
        if (size <= ReadBudgetBytes) TryContinuingInMemory(path);
        return std::string("continue");
      },
      ReadSecondsFromEnvironment(DefaultReadSeconds), stop);
  if (read.end == ContainedRead::End::Stopped) return Leftover::Stopped;
  if (read.end != ContainedRead::End::Read) return Leftover::Unusable;
  return read.text == "completed" ? Leftover::Completed : Leftover::Continue;
}

/// Whether a point's run ended because it was stopped (by a stop signal,
/// or by the sweep's end through the parent-death signal): its file is
/// whole and goes on when the sweep is run again.
bool EndedStopped(const ChildEnd& end) {
  const auto stop = [](int signal) {
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
  };
  if (end.signalled) return stop(end.code);
  return end.code > 128 && stop(end.code - 128);
}

/// Takes the lock file of a point for this run. Returns its descriptor, or
/// -1 while another live run holds it (a run that died holds nothing);
/// throws std::system_error if it cannot be taken.
int ClaimPoint(const std::string& path) {
  while (true) {
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0)
      throw std::system_error(errno, std::generic_category(), "cannot claim " + path);
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(descriptor);
      if (error == EWOULDBLOCK) return -1;
      throw std::system_error(error, std::generic_category(), "cannot claim " + path);
    }
    // The run that held it removes it when it lets go: a lock on a file no
    // longer under that name claims nothing, so take the new one.
    struct stat held = {}, named = {};
    if (fstat(descriptor, &held) == 0 && stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return descriptor;
    }
    close(descriptor);
  }
}

/// Lets go of a point: the file goes first, so that a run waiting for it
/// takes a new one rather than this.
void ReleasePoint(const std::string& path, int descriptor) {
  unlink(path.c_str());
  close(descriptor);
}

/// A plan's text, read a MiB at a time into room taken once; a stop
/// meanwhile ends the read with a UsageError. Only a regular file of at
/// most PlanBytes is read: a FIFO or a device is refused at once, never
/// waited on.
std::string ReadPlanText(const std::string& path, const StopToken& stop) {
  const RegularFile file(path);
  if (file.Size() > PlanBytes) {
    throw DataFileError("is " + std::to_string(file.Size()) + " bytes, more than a plan of " +
                        std::to_string(MaxPoints) + " points takes");
  }
  std::string text;
  text.reserve(static_cast<size_t>(file.Size()));
  std::vector<char> chunk(1 << 20);
  while (text.size() < PlanBytes && !stop.Requested()) {
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(chunk.size(), PlanBytes - text.size()));
    const ssize_t got = read(file.Descriptor(), chunk.data(), wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<size_t>(got));
  }
  if (stop.Requested()) throw UsageError("stopped while reading the plan");
  return text;
}

struct RunningPoint {
  int64_t point;
  std::chrono::steady_clock::time_point start;
  int claim;  // the lock file's descriptor
};

/// A worker's place in the sweep: the worker, while it lives, and the point
/// it runs.
struct WorkerSlot {
  std::unique_ptr<SweepWorker> worker;
  std::optional<RunningPoint> running;
};

class Sweep {
 public:
  Sweep(std::string folder, SweepPlan plan, const SweepRunOptions& options, const StopToken& stop)
      : folder_(std::move(folder)),
        plan_(std::move(plan)),
        options_(options),
        stop_(stop),
        run_(options.makeRun(plan_)) {}

  int Run();

 private:
  std::vector<int64_t> PointsToRun();
  /// Clears what an earlier run of the point left, or takes it up; returns
  /// what it found.
  Leftover ClearLeftovers(int64_t point);
  /// Reads the points' folder once for the files killed runs left under
  /// hidden names, so that clearing a point's costs no scan of the folder.
  void FindHiddenFiles();
  /// Gives the slot's worker the next point it can claim, starting a worker
  /// first if the slot has none.
  void GiveWork(WorkerSlot& slot);
  /// Claims the point and clears what an earlier run of it left; -1 if
  /// another live run has claimed or finished it, or it cannot be claimed.
  int Claim(int64_t point);
  bool Dispatch(WorkerSlot& slot, int64_t point, int claim);
  /// Waits for a report or a worker's end, or a stop, or the progress tick.
  void AwaitWorkers();
  void TakeReport(WorkerSlot& slot);
  void Finish(const RunningPoint& ended, const ChildEnd& end);
  void Fail(int64_t point, const std::string& why);
  /// The descriptors a new worker must not keep: the other workers' pipes
  /// and the claims.
  std::vector<int> HeldDescriptors() const;
  void StopWorkers();
  void ShowProgress(bool force);

  std::string folder_;
  SweepPlan plan_;
  SweepRunOptions options_;
  const StopToken& stop_;
  PointRun run_;
  std::vector<WorkerSlot> slots_;
  std::vector<int64_t> points_;
  size_t next_ = 0;  // the next of points_ to give out
  bool stopping_ = false;
  sigset_t waitMask_;            // the signal mask while waiting: the stop signals let in
  std::set<int64_t> continued_;  // points whose killed or stopped run goes on
  std::vector<fs::path> hiddenFiles_;
  int64_t done_ = 0, failed_ = 0, total_ = 0;
  int64_t elsewhere_ = 0;  // points another live run had claimed
  int64_t stopped_ = 0;    // points whose runs were stopped, to go on later
  int stoppedStatus_ = 0;  // 128 + the signal that stopped a point alone
  std::chrono::duration<double> pointTime_{0};
  std::chrono::steady_clock::time_point lastShown_;
  bool shown_ = false;
};

std::vector<int64_t> Sweep::PointsToRun() {
  std::vector<int64_t> points;
  for (int64_t point = 0; point < plan_.PointCount() && !stop_.Requested(); ++point) {
    if (options_.point ? point != *options_.point : !options_.shard.Holds(point)) continue;
    if (fs::exists(FinishedPointFile(folder_, point))) continue;
    points.push_back(point);
  }
  return points;
}

Leftover Sweep::ClearLeftovers(int64_t point) {
  // A killed or stopped run of this point goes on from its checkpoint, one
  // that ended before its file was renamed is kept; what cannot be taken
  // up goes, and a point that failed before is tried again.
  std::error_code ignored;
  const fs::path running = RunningPointFile(folder_, point);
  const Leftover found = Examine(running.string(), plan_, point, stop_);
  if (found == Leftover::Stopped) return found;
  fs::remove(running.string() + ".log", ignored);
  fs::remove(FailedPointFile(folder_, point), ignored);
  if (found == Leftover::Completed) {
    std::error_code error;
    fs::rename(running, FinishedPointFile(folder_, point), error);
    if (error) {
      Fail(point, "cannot rename " + running.string() + ": " + error.message());
    } else {
      ++done_;
    }
    return found;
  }
  if (found == Leftover::Continue) {
    continued_.insert(point);
  } else {
    fs::remove(running, ignored);
  }
  // A run killed before its first refresh leaves the file it wrote under
  // a hidden name beside the one it was to take.
  std::string hidden = running.filename().string();
  hidden.insert(hidden.begin(), '.');
  hidden.push_back('.');
  for (const fs::path& path : hiddenFiles_) {
    if (path.filename().string().starts_with(hidden)) fs::remove(path, ignored);
  }
  return found;
}

void Sweep::FindHiddenFiles() {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(fs::path(folder_) / "points", ignored)) {
    if (entry.path().filename().string().starts_with(".")) hiddenFiles_.push_back(entry.path());
  }
}

int Sweep::Claim(int64_t point) {
  const std::string lock = ClaimFile(folder_, point);
  int claim = -1;
  try {
    claim = ClaimPoint(lock);
  } catch (const std::system_error& error) {
    Fail(point, error.what());
    return -1;
  }
  if (claim < 0 || fs::exists(FinishedPointFile(folder_, point))) {
    if (claim >= 0) ReleasePoint(lock, claim);
    ++elsewhere_;
    --total_;
    return -1;
  }
  const Leftover found = ClearLeftovers(point);
  if (found == Leftover::Completed || found == Leftover::Stopped) {
    ReleasePoint(lock, claim);
    return -1;
  }
  return claim;
}

std::vector<int> Sweep::HeldDescriptors() const {
  std::vector<int> held;
  for (const WorkerSlot& slot : slots_) {
    if (slot.worker) {
      for (int descriptor : slot.worker->Descriptors()) held.push_back(descriptor);
    }
    if (slot.running) held.push_back(slot.running->claim);
  }
  return held;
}

bool Sweep::Dispatch(WorkerSlot& slot, int64_t point, int claim) {
  // A worker that ended while it waited for a point (killed from outside)
  // takes none: the point goes to a new one.
  if (slot.worker && !slot.worker->Send(point, continued_.contains(point))) {
    slot.worker->Wait();
    slot.worker.reset();
  }
  if (!slot.worker) {
    std::vector<int> held = HeldDescriptors();
    held.push_back(claim);
    slot.worker = std::make_unique<SweepWorker>(run_, folder_, held);
    if (!slot.worker->Started() || !slot.worker->Send(point, continued_.contains(point))) {
      const int error = slot.worker->Started() ? EPIPE : slot.worker->StartError();
      slot.worker.reset();
      Fail(point, std::string("cannot start a worker: ") + std::strerror(error));
      ReleasePoint(ClaimFile(folder_, point), claim);
      return false;
    }
  }
  slot.running = RunningPoint{point, std::chrono::steady_clock::now(), claim};
  return true;
}

void Sweep::GiveWork(WorkerSlot& slot) {
  while (!stopping_ && !stop_.Requested() && next_ < points_.size()) {
    const int64_t point = points_[next_++];
    const int claim = Claim(point);
    if (claim >= 0 && Dispatch(slot, point, claim)) return;
  }
}

void Sweep::TakeReport(WorkerSlot& slot) {
  const std::optional<PointReport> report = slot.worker->Read();
  if (report) {
    if (!slot.running || report->point != slot.running->point) return;
    const RunningPoint ended = *slot.running;
    slot.running.reset();
    pointTime_ += std::chrono::steady_clock::now() - ended.start;
    ChildEnd end;
    end.code = report->status;
    Finish(ended, end);
    // A worker stopped alone ends after its report: a point sent to it now
    // would be lost with it, so the slot takes a new worker.
    if (EndedStopped(end)) {
      slot.worker->Wait();
      slot.worker.reset();
    }
    return;
  }
  // The worker has ended: a point it was running failed with it, and the
  // slot takes a new worker for the next point.
  const ChildEnd end = slot.worker->Wait();
  slot.worker.reset();
  if (slot.running) {
    const RunningPoint ended = *slot.running;
    slot.running.reset();
    Finish(ended, end.signalled ? end : ChildEnd{false, end.code == 0 ? 1 : end.code});
  }
}

void Sweep::AwaitWorkers() {
  std::vector<pollfd> waits;
  std::vector<WorkerSlot*> waited;
  for (WorkerSlot& slot : slots_) {
    if (!slot.worker || !slot.running) continue;
    waits.push_back({slot.worker->Reports(), POLLIN, 0});
    waited.push_back(&slot);
  }
  // The tick draws the progress and looks at the token, which a stop asked
  // from another thread requests without waking the wait as a signal does.
  const timespec tick = {0, 100000000};
  // A stop not yet handed to the workers is handed first; after that, the
  // wait is for their reports of the stopped points.
  if (stop_.Requested() && !stopping_) return;
  const int ready = ppoll(waits.data(), waits.size(), &tick, &waitMask_);
  if (ready <= 0) return;  // a stop or the tick: looked at by the caller
  for (size_t i = 0; i < waits.size(); ++i) {
    if (waits[i].revents != 0) TakeReport(*waited[i]);
  }
}

void Sweep::StopWorkers() {
  // The workers end their points as stopped, which stay out of place.
  for (WorkerSlot& slot : slots_) {
    if (slot.worker) slot.worker->Signal(SIGTERM);
  }
  stopping_ = true;
}

void Sweep::Fail(int64_t point, const std::string& why) {
  // Written new and renamed into place: a link planted under the note's
  // name is replaced, never written through.
  WriteFileWhole(FailedPointFile(folder_, point),
                 "point " + std::to_string(point) + ": " + why + "\n");
  ++failed_;
}

void Sweep::Finish(const RunningPoint& ended, const ChildEnd& end) {
  const int64_t point = ended.point;
  const std::string running = RunningPointFile(folder_, point);
  const std::string log = running + ".log";
  std::error_code ignored;
  // The claim is let go only when the point's files are where they stay.
  struct Release {
    std::string lock;
    int claim;
    ~Release() { ReleasePoint(lock, claim); }
  } release{ClaimFile(folder_, point), ended.claim};
  if (!end.signalled && (end.code == 0 || end.code == 3)) {
    const std::string finished = FinishedPointFile(folder_, point);
    std::error_code error;
    fs::rename(running, finished, error);
    fs::remove(log, ignored);
    if (error) {
      Fail(point, "cannot rename " + running + " to " + finished + ": " + error.message());
      return;
    }
    ++done_;
    return;
  }
  // Stopped with the sweep, or alone: its file is whole, to be continued.
  if (stop_.Requested() || EndedStopped(end)) {
    ++stopped_;
    if (!stop_.Requested()) stoppedStatus_ = end.signalled ? 128 + end.code : end.code;
    return;
  }
  std::string said;
  try {
    said = RegularFile(log).ReadHead(LogBytes);
  } catch (const DataFileError&) {
    // No log of its own: the note says how the point ended.
  }
  while (!said.empty() && said.back() == '\n') said.pop_back();
  std::string why = said;
  if (end.signalled) {
    // The signal first: it is what a reader of the first line needs.
    why = "the worker running it was " + end.Describe() + (said.empty() ? "" : "\n" + said);
  } else if (why.empty()) {
    why = end.Describe();
  }
  Fail(point, why);
  fs::remove(running, ignored);
  fs::remove(log, ignored);
}

void Sweep::ShowProgress(bool force) {
  if (!options_.progress) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastShown_ < std::chrono::milliseconds(100)) return;
  lastShown_ = now;
  const int64_t finished = done_ + failed_;
  const size_t running =
      static_cast<size_t>(std::count_if(slots_.begin(), slots_.end(), [](const WorkerSlot& slot) {
        return slot.running.has_value();
      }));
  const int64_t left = total_ - finished - static_cast<int64_t>(running);
  // The time left from the mean time of a point so far, over the jobs.
  const double perPoint = finished > 0 ? pointTime_.count() / finished : 0.0;
  const double remaining =
      perPoint * (left + static_cast<double>(running) / 2) / std::max<int32_t>(options_.jobs, 1);
  const long seconds = static_cast<long>(remaining + 0.5);
  std::fprintf(
      stderr,
      "\rpoints: %lld done, %zu running, %lld failed, %lld left  left %ld:%02ld:%02ld\033[K",
      static_cast<long long>(done_), running, static_cast<long long>(failed_),
      static_cast<long long>(left), seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::fflush(stderr);
  shown_ = true;
}

int Sweep::Run() {
  fs::create_directories(fs::path(folder_) / "points");
  fs::create_directories(fs::path(folder_) / "failed");
  // Blocked but in the wait, so that a stop signal that comes between a
  // look at the token and the wait still wakes it.
  const sigset_t stops = StopSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  waitMask_ = previous;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigdelset(&waitMask_, signal);
  points_ = PointsToRun();
  total_ = static_cast<int64_t>(points_.size());
  FindHiddenFiles();
  slots_.resize(static_cast<size_t>(
      std::min<int64_t>(std::max<int32_t>(options_.jobs, 1), std::max<int64_t>(total_, 1))));
  while (true) {
    if (stop_.Requested() && !stopping_) StopWorkers();
    bool busy = false;
    for (WorkerSlot& slot : slots_) {
      if (!slot.running) GiveWork(slot);
      busy = busy || slot.running.has_value();
    }
    if (!busy) break;
    ShowProgress(false);
    AwaitWorkers();
  }
  for (WorkerSlot& slot : slots_) {
    if (slot.worker) slot.worker->Dismiss();
  }
  for (WorkerSlot& slot : slots_) {
    if (slot.worker) slot.worker->Wait();
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (shown_) std::fputs("\r\033[K", stderr);
  // A stopped sweep says so too: a job's log otherwise ends without a word
  // of why its task ended early.
  const bool stopped = stop_.Requested();
  std::printf("points: %lld done, %lld failed", static_cast<long long>(done_),
              static_cast<long long>(failed_));
  if (stopped_ > 0) {
    std::printf(", %lld stopped (run again to continue)", static_cast<long long>(stopped_));
  }
  if (elsewhere_ > 0) {
    std::printf(", %lld left to another run", static_cast<long long>(elsewhere_));
  }
  if (stopped && stop_.Signal() != 0) {
    std::printf("; stopped by %s", SignalName(stop_.Signal()).c_str());
  } else if (stopped) {
    std::printf("; stopped");
  }
  std::printf("\n");
  if (stopped) return StoppedStatus(stop_);
  // A point stopped alone is unfinished work, as after a stop of the sweep:
  // the stop's status lets a job array's task requeue itself to go on.
  if (stoppedStatus_ != 0) return stoppedStatus_;
  return failed_ > 0 ? 1 : 0;
}

}  // namespace

std::string FinishedPointFile(const std::string& folder, int64_t point) {
  return (fs::path(folder) / "points" / (PointName(point) + ".h5")).string();
}

std::string RunningPointFile(const std::string& folder, int64_t point) {
  return (fs::path(folder) / "points" / (PointName(point) + ".running.h5")).string();
}

std::string ClaimFile(const std::string& folder, int64_t point) {
  return (fs::path(folder) / "points" / (PointName(point) + ".lock")).string();
}

std::string FailedPointFile(const std::string& folder, int64_t point) {
  return (fs::path(folder) / "failed" / (PointName(point) + ".txt")).string();
}

SweepPlan ReadPlan(const std::string& folder, const StopToken& stop) {
  const std::string path = (fs::path(folder) / "sweep.json").string();
  if (!fs::is_regular_file(path)) throw UsageError("no sweep plan " + path);
  // The file may have been edited since plan wrote it: every value reaches a
  // command line and the grid's size every loop, so it is checked as plan
  // checks it.
  try {
    SweepPlan plan = PlanFromJson(ReadPlanText(path, stop), stop);
    CheckPlan(plan, stop);
    // A check the stop cut short hands on no plan.
    if (stop.Requested()) throw UsageError("stopped while reading the plan");
    return plan;
  } catch (const UsageError& error) {
    throw UsageError(path + ": " + error.what());
  } catch (const DataFileError& error) {
    throw UsageError(path + ": " + error.what());
  }
}

int RunSweep(const std::string& folder, const SweepRunOptions& options, const StopToken& stop) {
  // A stop that comes while a large plan is read and checked ends the
  // sweep as soon as that is done, with the stop's status.
  SweepPlan plan;
  try {
    plan = ReadPlan(folder, stop);
  } catch (const UsageError&) {
    if (stop.Requested()) return StoppedStatus(stop);
    throw;
  }
  if (stop.Requested()) return StoppedStatus(stop);
  if (options.point && (*options.point < 0 || *options.point >= plan.PointCount())) {
    throw UsageError("--point " + std::to_string(*options.point) + ": the plan has points 0 to " +
                     std::to_string(plan.PointCount() - 1));
  }
  return Sweep(folder, std::move(plan), options, stop).Run();
}
