#include "cli/contained_pictures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/batch_run.h"
#include "cli/helper_programs.h"
#include "process/subprocess.h"
#include "run/stop_signals.h"
#include "store/contained_read.h"
#include "store/data_file_checks.h"
#include "store/picture_reading.h"

namespace {

using Clock = std::chrono::steady_clock;

int Say(int status, const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return status;
}

}  // namespace

PictureLimits PictureLimitsFromEnvironment() {
  PictureLimits limits;
  limits.readSeconds = ReadSecondsFromEnvironment(limits.readSeconds);
  return limits;
}

std::string FormatListProblem(const std::string& list) {
  std::vector<std::string> seen;
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string format = list.substr(start, comma - start);
    if (format != "png" && format != "pdf" && format != "svg") {
      return "'" + format + "' is not png, pdf or svg";
    }
    if (std::find(seen.begin(), seen.end(), format) != seen.end()) {
      return format + " is named twice";
    }
    seen.push_back(format);
    start = comma + 1;
  }
  return "";
}

int DrawPicturesContained(const std::string& dataFile, const std::string& folder,
                          const PictureLimits& limits, const std::vector<std::string>& options) {
  std::error_code error;
  const std::string drawer = HelperProgram("chainsim-pictures", error);
  if (error) return Say(ExitFailed, "pictures: cannot find chainsim-pictures: " + error.message());

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    return Say(ExitFailed, std::string("pictures: cannot start: ") + std::strerror(errno));
  }
  const std::string reportArgument = std::to_string(report[1]);

  const int signalsBefore = StopSignalReceived();
  // Blocked while the picture program runs except inside the wait, so that
  // none can slip in between a check and the wait.
  const sigset_t stopSignals = StopSignalSet();
  sigset_t unblocked;
  sigprocmask(SIG_BLOCK, &stopSignals, &unblocked);
  ChildSetup setup;
  setup.input.clear();
  setup.kept = {report[1]};
  setup.prepare = [&limits] {
    const rlimit memory = {limits.addressSpace, limits.addressSpace};
    const rlim_t seconds = static_cast<rlim_t>(limits.readSeconds) + limits.drawSeconds;
    const rlimit processor = {seconds, seconds + 5};
    setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CPU, &processor);
  };
  std::vector<std::string> arguments = {drawer, dataFile, folder, reportArgument};
  arguments.insert(arguments.end(), options.begin(), options.end());
  Subprocess child = Subprocess::Start(arguments, setup);
  close(report[1]);
  if (!child.Started()) {
    close(report[0]);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    return Say(ExitFailed,
               "pictures: cannot start " + drawer + ": " + std::strerror(child.StartError()));
  }

  // Reading, then drawing, each against a deadline of its own; the pipe
  // ends when the picture program does.
  bool read = false;
  bool overdue = false;
  bool stopped = false;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.readSeconds);
  for (;;) {
    if (StopSignalReceived() != signalsBefore) {
      stopped = true;
      child.Signal(SIGTERM);
      break;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      overdue = true;
      child.Signal(SIGKILL);
      break;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout = {static_cast<time_t>(nanoseconds / 1000000000),
                              static_cast<long>(nanoseconds % 1000000000)};
    pollfd wait = {report[0], POLLIN, 0};
    const int ready = ppoll(&wait, 1, &timeout, &unblocked);
    if (ready <= 0) continue;  // a signal, or the time is up: checked above
    char byte = 0;
    const ssize_t got = ::read(report[0], &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the picture program has ended
    if (byte == ReadReport && !read) {
      read = true;
      deadline = Clock::now() + std::chrono::seconds(limits.drawSeconds);
    } else if (byte == ReadProgress && !read) {
      deadline = Clock::now() + std::chrono::seconds(limits.readSeconds);
    }
  }
  close(report[0]);
  const ChildEnd end = child.Wait();
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);

  const std::string unread = "the data file " + dataFile + " could not be read: the reader ";
  if (stopped) return StopSignalStatus();
  if (overdue) {
    return read ? Say(ExitFailed, "pictures: drawing took longer than " +
                                      std::to_string(limits.drawSeconds) + " s")
                : Say(ExitUsage,
                      unread + "took longer than " + std::to_string(limits.readSeconds) + " s");
  }
  if (end.signalled) {
    const int signal = end.code;
    const std::string how = signal == SIGXCPU ? "ran out of processor time"
                                              : "was killed by signal " + SignalName(signal);
    return read ? Say(ExitFailed, "pictures: the picture program " + how)
                : Say(ExitUsage, unread + how);
  }
  const int code = end.code;
  if (code == 127) return Say(ExitFailed, "pictures: cannot start " + drawer);
  return code;
}
