#include "sweep/sweep_worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "run/stop_signals.h"

namespace {

/// What the sweep sends a worker: one point to run.
struct PointOrder {
  int64_t point = 0;
  int32_t continued = 0;  // 1: continue the stopped run in its file
};

/// Both messages are far below PIPE_BUF, so a pipe moves each whole; a
/// signal may still interrupt the call before anything moved.
bool WriteMessage(int descriptor, const void* message, size_t size) {
  ssize_t written = 0;
  do {
    written = write(descriptor, message, size);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(size);
}

bool ReadMessage(int descriptor, void* message, size_t size) {
  ssize_t got = 0;
  do {
    got = read(descriptor, message, size);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(size);
}

/// The point a test hook names, -1 if none.
int64_t HookedPoint(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long long point = std::strtoll(text, &end, 10);
  return *end == '\0' ? point : -1;
}

[[noreturn]] void Crash() {
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
  std::_Exit(128 + SIGSEGV);
}

/// Sends each point's messages to its log, which the sweep reads if the
/// point fails. Only into a file of its own: never through a link planted
/// there, nor into a FIFO that would hold the point; without one, the
/// messages go nowhere rather than into the log of the point before.
void WriteErrorsTo(const std::string& log) {
  int descriptor =
      open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  struct stat status = {};
  if (descriptor >= 0 && (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
    close(descriptor);
    descriptor = -1;
  }
  if (descriptor < 0) descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return;
  dup2(descriptor, STDERR_FILENO);
  fcntl(STDERR_FILENO, F_SETFL, fcntl(STDERR_FILENO, F_GETFL) & ~O_NONBLOCK);
  close(descriptor);
}

int WorkerMain(const PointRun& run, const std::string& folder, int orders, int reports) {
  // A stop sent to the sweep before this worker started was the sweep's.
  ForgetStopSignals();
  CatchStopSignals();
  // The worker is a program of its own: its stop is the one the sweep sends it.
  const StopToken stop(StopSignalFlag());
  const sigset_t stops = StopSignalSet();
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  const int64_t crashPoint = HookedPoint(CrashPointVariable);
  const int64_t stopPoint = HookedPoint(StopPointVariable);
  PointOrder order;
  while (ReadMessage(orders, &order, sizeof order)) {
    const std::string file = RunningPointFile(folder, order.point);
    WriteErrorsTo(file + ".log");
    if (order.point == crashPoint) Crash();
    if (order.point == stopPoint) raise(SIGTERM);
    PointReport report;
    report.point = order.point;
    report.status = run(order.point, file, order.continued != 0, stop);
    std::fflush(nullptr);
    if (!WriteMessage(reports, &report, sizeof report)) return 1;
    if (stop.Requested()) return StoppedStatus(stop);
  }
  return 0;
}

}  // namespace

SweepWorker::SweepWorker(const PointRun& run, const std::string& folder,
                         const std::vector<int>& closed) {
  int toWorker[2], fromWorker[2];
  if (pipe2(toWorker, O_CLOEXEC) != 0) return;
  if (pipe2(fromWorker, O_CLOEXEC) != 0) {
    close(toWorker[0]);
    close(toWorker[1]);
    return;
  }
  ChildSetup setup;
  setup.output = "/dev/null";
  setup.endsWithParent = true;
  setup.closed = closed;
  setup.closed.insert(setup.closed.end(), {toWorker[1], fromWorker[0]});
  process_ = Subprocess::Fork(
      [&]() -> int { return WorkerMain(run, folder, toWorker[0], fromWorker[1]); }, setup);
  close(toWorker[0]);
  close(fromWorker[1]);
  orders_ = toWorker[1];
  reports_ = fromWorker[0];
}

SweepWorker::~SweepWorker() {
  Dismiss();
  if (reports_ >= 0) close(reports_);
}

bool SweepWorker::Send(int64_t point, bool continued) {
  PointOrder order;
  order.point = point;
  order.continued = continued ? 1 : 0;
  // A worker that died leaves a pipe that would raise SIGPIPE.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const bool sent = orders_ >= 0 && WriteMessage(orders_, &order, sizeof order);
  if (!sent) {
    const timespec none = {0, 0};
    sigtimedwait(&pipeSignal, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return sent;
}

std::optional<PointReport> SweepWorker::Read() {
  PointReport report;
  if (!ReadMessage(reports_, &report, sizeof report)) return std::nullopt;
  return report;
}

void SweepWorker::Dismiss() {
  if (orders_ >= 0) close(orders_);
  orders_ = -1;
}
