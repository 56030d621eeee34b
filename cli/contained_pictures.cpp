/*
 * Draws a data file's pictures in a separate chainsim-pictures process, with limits on its address
 * space and processor time, and turns how that process ended into an exit status. The child
 * reports over a pipe: progress bytes while it reads the file, then one byte when reading is done.
 * WatchPipe holds a reading deadline, then a drawing deadline, against these bytes. A stop request
 * ends the child with SIGTERM and a missed deadline with SIGKILL. Failures before reading finished
 * blame the data file with ExitUsage; later ones are ExitFailed.
 */
#include "cli/contained_pictures.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/batch_run.h"
#include "cli/helper_programs.h"
#include "process/subprocess.h"
#include "run/stop_signals.h"
#include "store/contained_read.h"
#include "store/data_file_checks.h"
#include "store/picture_reading.h"

namespace {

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
  // Splits on commas, so an empty list or a trailing comma yields an empty name, which is refused.
  // "png,svg" gives "png" then "svg" and returns an empty string, meaning no problem.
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
                          const PictureLimits& limits, const StopToken& stop,
                          const std::vector<std::string>& options) {
  std::error_code error;
  const std::string drawer = HelperProgram("chainsim-pictures", error);
  if (error) return Say(ExitFailed, "pictures: cannot find chainsim-pictures: " + error.message());

  ChildPipe report;
  if (!report.Opened()) {
    return Say(ExitFailed,
               std::string("pictures: cannot start: ") + std::strerror(report.OpenError()));
  }
  // The child learns from this argument which descriptor to write its reports to.
  const std::string reportArgument = std::to_string(report.WriteEnd());

  ChildSetup setup;
  setup.input.clear();
  setup.kept = {report.WriteEnd()};
  setup.prepare = [&limits] {
    const rlimit memory = {limits.addressSpace, limits.addressSpace};
    const rlim_t seconds = static_cast<rlim_t>(limits.readSeconds) + limits.drawSeconds;
    // Past the soft limit of read plus draw seconds the child gets SIGXCPU, and past the hard
    // limit five seconds later it gets SIGKILL.
    const rlimit processor = {seconds, seconds + 5};
    setrlimit(RLIMIT_AS, &memory);
    setrlimit(RLIMIT_CPU, &processor);
  };
  std::vector<std::string> arguments = {drawer, dataFile, folder, reportArgument};
  arguments.insert(arguments.end(), options.begin(), options.end());
  Subprocess child = Subprocess::Start(arguments, setup);
  // The parent drops its copy of the write end so that the read end reaches end of file once the
  // child exits.
  report.CloseWriteEnd();
  if (!child.Started()) {
    return Say(ExitFailed,
               "pictures: cannot start " + drawer + ": " + std::strerror(child.StartError()));
  }

  // Reading, then drawing, each against a deadline of its own; the pipe
  // ends when the picture program does.
  bool read = false;
  const PipeWatchEnd watched = WatchPipe(
      report.ReadEnd(), std::chrono::seconds(limits.readSeconds), [&] { return stop.Requested(); },
      [&](std::string_view bytes) -> std::optional<std::chrono::steady_clock::duration> {
        std::optional<std::chrono::steady_clock::duration> restart;
        for (const char byte : bytes) {
          // Only the first ReadReport counts; each ReadProgress before it grants reading a fresh
          // readSeconds, and bytes after it return no new deadline.
          if (byte == ReadReport && !read) {
            read = true;
            restart = std::chrono::seconds(limits.drawSeconds);
          } else if (byte == ReadProgress && !read) {
            restart = std::chrono::seconds(limits.readSeconds);
          }
        }
        return restart;
      });
  const bool stopped = watched == PipeWatchEnd::Stopped;
  const bool overdue = watched == PipeWatchEnd::Overdue;
  if (stopped) child.Signal(SIGTERM);
  if (overdue) child.Signal(SIGKILL);
  report.CloseReadEnd();
  const ChildEnd end = child.Wait();

  const std::string unread = "the data file " + dataFile + " could not be read: the reader ";
  if (stopped) return StoppedStatus(stop);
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
  // 127 is the status that conventionally means the program could not be run; any other code is
  // passed on as it stands.
  if (code == 127) return Say(ExitFailed, "pictures: cannot start " + drawer);
  return code;
}
