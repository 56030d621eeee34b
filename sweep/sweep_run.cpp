#include "sweep/sweep_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "profiles/run_settings.h"
#include "run/stop_signals.h"
#include "store/contained_read.h"
#include "store/data_file_reader.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"
#include "store/resume_point.h"
#include "sweep/point_file.h"
#include "sweep/sweep_collect.h"

namespace fs = std::filesystem;

namespace {

/// What the file an earlier run of a point left behind holds.
enum class Leftover {
  Unusable,   // nothing, or nothing this point's run can take up
  Continue,   // this point's run, stopped or killed: it goes on
  Completed,  // this point's run, ended but not yet renamed: it is kept
  Stopped,    // the sweep was stopped while the file was read
};

/// Reads the leftover in a contained reader: a file that crashes or hangs
/// the HDF5 library is unusable, never the end of the sweep.
Leftover Examine(const std::string& path, const SweepPlan& plan, int64_t point) {
  std::error_code error;
  if (!fs::exists(path, error) && !fs::is_symlink(path, error)) return Leftover::Unusable;
  const ContainedRead read = ReadContained(
      [&] {
        H5::Exception::dontPrint();
        try {
          const PointSummary ended = SummarisePointFile(path, plan, point);
          if (ended.end == "completed" || ended.end == "cut-off") return std::string("completed");
        } catch (const std::exception&) {
          // No run that ended: perhaps one to continue.
        }
        ReadResumePoint(path);
        try {
          const RegularFile opened(path);
          CheckPointFileAgainstPlan(H5::H5File(opened.SameFile(), H5F_ACC_RDONLY), plan, point);
        } catch (const H5::Exception& problem) {
          throw DataFileError(Hdf5Reason(problem));
        }
        return std::string("continue");
      },
      ReadSecondsFromEnvironment(DefaultReadSeconds));
  if (read.end == ContainedRead::End::Stopped) return Leftover::Stopped;
  if (read.end != ContainedRead::End::Read) return Leftover::Unusable;
  return read.text == "completed" ? Leftover::Completed : Leftover::Continue;
}

/// Whether a point's run ended because it was stopped (by a stop signal,
/// or by the sweep's end through the parent-death signal): its file is
/// whole and goes on when the sweep is run again.
bool EndedStopped(int status) {
  const auto stop = [](int signal) {
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
  };
  if (WIFSIGNALED(status)) return stop(WTERMSIG(status));
  return WIFEXITED(status) && WEXITSTATUS(status) > 128 && stop(WEXITSTATUS(status) - 128);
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

extern "C" void OnTick(int) {}

/// Catches the stop signals, and with a progress line a tick every 100 ms,
/// without restarting waitpid, so that the wait returns to look at them.
void CatchSignals(bool ticks) {
  CatchStopSignals(InterruptedCalls::Return);
  if (!ticks) return;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnTick;
  sigaction(SIGALRM, &action, nullptr);
  const itimerval every = {{0, 100000}, {0, 100000}};
  setitimer(ITIMER_REAL, &every, nullptr);
}

void StopTicks() {
  const itimerval never = {};
  setitimer(ITIMER_REAL, &never, nullptr);
}

/// The file's bytes, read a MiB at a time into room taken once (a plan of a
/// million points is 150 MB); a stop caught meanwhile ends the read.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  std::string text;
  text.reserve(error ? 0 : static_cast<size_t>(size));
  std::vector<char> chunk(1 << 20);
  while (in && StopSignalReceived() == 0) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    text.append(chunk.data(), static_cast<size_t>(in.gcount()));
  }
  return text;
}

/// This program, which runs every point.
std::string Self() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).string();
}

/// Runs entry(argv) in a forked child with its input from /dev/null, its
/// output to /dev/null and its errors to log; returns the child's pid, -1
/// if it cannot fork. The stop signals stay blocked across the fork, so
/// that one sent to the child before the run catches them waits for it.
pid_t StartForked(CommandEntry entry, std::vector<char*>& argv, const std::string& log,
                  const std::vector<int>& claims) {
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &previous);
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // A point ends with its sweep, stopped as a SIGTERM stops it (its file
    // whole, to be continued), instead of running on under init.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) std::_Exit(128 + SIGTERM);
    const itimerval never = {};
    setitimer(ITIMER_REAL, &never, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) std::signal(signal, SIG_DFL);
    ForgetStopSignals();
    // The other points' claims are this sweep's, not this point's run's.
    for (int claim : claims) close(claim);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) std::_Exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const int status = entry(static_cast<int>(argv.size()) - 1, argv.data());
    std::fflush(nullptr);
    std::_Exit(status);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return child;
}

struct RunningPoint {
  int64_t point;
  std::chrono::steady_clock::time_point start;
  int claim;  // the lock file's descriptor
};

class Sweep {
 public:
  Sweep(std::string folder, SweepPlan plan, const SweepRunOptions& options)
      : folder_(std::move(folder)), plan_(std::move(plan)), options_(options), self_(Self()) {}

  int Run();

 private:
  std::vector<int64_t> PointsToRun();
  /// Clears what an earlier run of the point left, or takes it up; returns
  /// what it found.
  Leftover ClearLeftovers(int64_t point);
  /// Reads the points' folder once for the files killed runs left under
  /// hidden names, so that clearing a point's costs no scan of the folder.
  void FindHiddenFiles();
  pid_t Start(int64_t point);
  pid_t Spawn(int64_t point, int claim);
  void Finish(const RunningPoint& ended, int status);
  void Fail(int64_t point, const std::string& why);
  std::vector<int> Claims() const;
  void ShowProgress(bool force);

  std::string folder_;
  SweepPlan plan_;
  SweepRunOptions options_;
  std::string self_;
  std::map<pid_t, RunningPoint> running_;
  std::set<int64_t> continued_;  // points whose killed or stopped run goes on
  std::vector<fs::path> hiddenFiles_;
  int64_t done_ = 0, failed_ = 0, total_ = 0;
  int64_t elsewhere_ = 0;  // points another live run had claimed
  int64_t stopped_ = 0;    // points whose runs were stopped, to go on later
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::duration<double> pointTime_{0};
  bool shown_ = false;
};

std::vector<int64_t> Sweep::PointsToRun() {
  std::vector<int64_t> points;
  for (int64_t point = 0; point < plan_.PointCount() && StopSignalReceived() == 0; ++point) {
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
  const Leftover found = Examine(running.string(), plan_, point);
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

/// Claims the point, then clears what an earlier run of it left and starts
/// it; a point another live run has claimed, or has finished meanwhile, is
/// left to that run. Returns the child's pid, -1 if none was started.
pid_t Sweep::Start(int64_t point) {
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
  const pid_t child = Spawn(point, claim);
  if (child < 0) ReleasePoint(lock, claim);
  return child;
}

std::vector<int> Sweep::Claims() const {
  std::vector<int> claims;
  for (const auto& [child, running] : running_) claims.push_back(running.claim);
  return claims;
}

pid_t Sweep::Spawn(int64_t point, int claim) {
  std::vector<std::string> args = {self_, "run"};
  if (continued_.contains(point)) {
    args.insert(args.end(), {"--resume", RunningPointFile(folder_, point), "--quiet"});
  } else {
    args.push_back(plan_.profile);
    for (const std::string& setting : plan_.SettingsOf(point)) {
      args.insert(args.end(), {"--set", setting});
    }
    if (!plan_.initial.empty()) args.insert(args.end(), {"--initial", plan_.initial});
    args.insert(args.end(), {"--precision", plan_.precision, "--fields", plan_.fields, "--every",
                             std::to_string(plan_.every), "--output",
                             RunningPointFile(folder_, point), "--quiet"});
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string log = RunningPointFile(folder_, point) + ".log";
  pid_t child = -1;
  int error = 0;
  if (options_.entry != nullptr) {
    std::vector<int> claims = Claims();
    claims.push_back(claim);
    child = StartForked(options_.entry, argv, log, claims);
    if (child < 0) error = errno;
  } else {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    error = posix_spawn(&child, self_.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
  }
  if (error != 0) {
    Fail(point, "cannot start " + self_ + ": " + std::strerror(error));
    return -1;
  }
  running_[child] = {point, std::chrono::steady_clock::now(), claim};
  return child;
}

void Sweep::Fail(int64_t point, const std::string& why) {
  std::ofstream(FailedPointFile(folder_, point)) << "point " << point << ": " << why << "\n";
  ++failed_;
}

void Sweep::Finish(const RunningPoint& ended, int status) {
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
  const bool completed =
      WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
  if (completed) {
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
  if (StopSignalReceived() != 0 || EndedStopped(status)) {
    ++stopped_;
    return;
  }
  std::string why = ReadText(log);
  while (!why.empty() && why.back() == '\n') why.pop_back();
  if (why.empty()) {
    why = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                              : "exit status " + std::to_string(WEXITSTATUS(status));
  }
  Fail(point, why);
  fs::remove(running, ignored);
  fs::remove(log, ignored);
}

void Sweep::ShowProgress(bool force) {
  if (!options_.progress) return;
  static std::chrono::steady_clock::time_point last;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last < std::chrono::milliseconds(100)) return;
  last = now;
  const int64_t finished = done_ + failed_;
  const int64_t left = total_ - finished - static_cast<int64_t>(running_.size());
  // The time left from the mean time of a point so far, over the jobs.
  const double perPoint = finished > 0 ? pointTime_.count() / finished : 0.0;
  const double remaining = perPoint * (left + static_cast<double>(running_.size()) / 2) /
                           std::max<int32_t>(options_.jobs, 1);
  const long seconds = static_cast<long>(remaining + 0.5);
  std::fprintf(
      stderr,
      "\rpoints: %lld done, %zu running, %lld failed, %lld left  left %ld:%02ld:%02ld\033[K",
      static_cast<long long>(done_), running_.size(), static_cast<long long>(failed_),
      static_cast<long long>(left), seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::fflush(stderr);
  shown_ = true;
}

int Sweep::Run() {
  fs::create_directories(fs::path(folder_) / "points");
  fs::create_directories(fs::path(folder_) / "failed");
  // In place before the scan, which a stop ends early: a stop signal that
  // comes while a large folder is scanned is not lost.
  CatchSignals(options_.progress);
  const std::vector<int64_t> points = PointsToRun();
  total_ = static_cast<int64_t>(points.size());
  FindHiddenFiles();
  size_t next = 0;
  bool stopping = false;
  while (next < points.size() || !running_.empty()) {
    while (StopSignalReceived() == 0 && next < points.size() &&
           static_cast<int32_t>(running_.size()) < options_.jobs) {
      Start(points[next++]);
    }
    if (StopSignalReceived() != 0 && !stopping) {
      // The children end their files as stopped, and stay out of place.
      for (const auto& [child, point] : running_) kill(child, SIGTERM);
      next = points.size();
      stopping = true;
    }
    ShowProgress(false);
    if (running_.empty()) continue;
    int status = 0;
    const pid_t child = waitpid(-1, &status, 0);
    if (child < 0) continue;  // a signal or a tick: look again
    const auto found = running_.find(child);
    if (found == running_.end()) continue;
    const RunningPoint ended = found->second;
    running_.erase(found);
    pointTime_ += std::chrono::steady_clock::now() - ended.start;
    Finish(ended, status);
  }
  StopTicks();
  if (shown_) std::fputs("\r\033[K", stderr);
  if (StopSignalReceived() != 0) return StopSignalStatus();
  std::printf("points: %lld done, %lld failed", static_cast<long long>(done_),
              static_cast<long long>(failed_));
  if (stopped_ > 0) {
    std::printf(", %lld stopped (run again to continue)", static_cast<long long>(stopped_));
  }
  if (elsewhere_ > 0) {
    std::printf(", %lld left to another run", static_cast<long long>(elsewhere_));
  }
  std::printf("\n");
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

SweepPlan ReadPlan(const std::string& folder) {
  const std::string path = (fs::path(folder) / "sweep.json").string();
  if (!fs::is_regular_file(path)) throw UsageError("no sweep plan " + path);
  // The file may have been edited since plan wrote it: every value reaches a
  // command line and the grid's size every loop, so it is checked as plan
  // checks it.
  try {
    SweepPlan plan = PlanFromJson(ReadText(path));
    CheckPlan(plan);
    return plan;
  } catch (const UsageError& error) {
    throw UsageError(path + ": " + error.what());
  }
}

int RunSweep(const std::string& folder, const SweepRunOptions& options) {
  // A stop that comes while a large plan is read and checked ends the
  // sweep as soon as that is done, with the stop's status.
  CatchStopSignals(InterruptedCalls::Return);
  SweepPlan plan;
  try {
    plan = ReadPlan(folder);
  } catch (const UsageError&) {
    if (StopSignalReceived() != 0) return StopSignalStatus();
    throw;
  }
  if (StopSignalReceived() != 0) return StopSignalStatus();
  if (options.point && (*options.point < 0 || *options.point >= plan.PointCount())) {
    throw UsageError("--point " + std::to_string(*options.point) + ": the plan has points 0 to " +
                     std::to_string(plan.PointCount() - 1));
  }
  return Sweep(folder, std::move(plan), options).Run();
}
