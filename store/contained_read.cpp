#include "store/contained_read.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "run/stop_signals.h"
#include "store/data_file_checks.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char ReadMark = 'R';
constexpr char RefusedMark = 'X';

/// The address space the reader may add to what it holds when it starts:
/// the values the checks let a reader take, and room for the library.
constexpr uint64_t ReaderAllowance = 2 * ReadBudgetBytes + (64u << 20);

void WriteAll(int descriptor, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

[[noreturn]] void RunReader(const std::function<std::string()>& read, int out, int seconds) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (const uint64_t inUse = AddressSpaceInUse(); inUse > 0) {
    rlimit memory = {};
    getrlimit(RLIMIT_AS, &memory);
    if (memory.rlim_max == RLIM_INFINITY || inUse + ReaderAllowance < memory.rlim_max) {
      memory.rlim_cur = inUse + ReaderAllowance;
      setrlimit(RLIMIT_AS, &memory);
    }
  }
  const rlim_t cpu = static_cast<rlim_t>(seconds) + 1;
  const rlimit processor = {cpu, cpu + 5};
  setrlimit(RLIMIT_CPU, &processor);
  std::string report;
  try {
    report = ReadMark + read();
  } catch (const std::exception& error) {
    report = RefusedMark + std::string(error.what());
  } catch (...) {
    report = RefusedMark + std::string("the reader failed");
  }
  WriteAll(out, report);
  std::_Exit(0);
}

std::string SignalName(int signal) {
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "number " + std::to_string(signal);
}

}  // namespace

uint64_t AddressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0;
  const int read = std::fscanf(statm, "%llu", &pages);
  std::fclose(statm);
  return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

int ReadSecondsFromEnvironment(int otherwise) {
  if (const char* text = std::getenv("CHAINSIM_READ_SECONDS")) {
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && seconds >= 1 && seconds <= 86400) {
      return static_cast<int>(seconds);
    }
  }
  return otherwise;
}

ContainedRead ReadContained(const std::function<std::string()>& read, int seconds) {
  ContainedRead outcome;
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    outcome.end = ContainedRead::End::Crashed;
    outcome.text = std::string("the reader cannot start: ") + std::strerror(errno);
    return outcome;
  }
  // The stop signals are blocked but inside the wait, so that none slips in
  // between a look at them and the wait.
  sigset_t stops, unblocked;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &unblocked);
  const int signalsBefore = StopSignalReceived();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipe[0]);
    RunReader(read, pipe[1], seconds);
  }
  close(pipe[1]);
  if (child < 0) {
    close(pipe[0]);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    outcome.end = ContainedRead::End::Crashed;
    outcome.text = std::string("the reader cannot start: ") + std::strerror(errno);
    return outcome;
  }
  std::string report;
  bool overdue = false;
  bool stopped = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (StopSignalReceived() != signalsBefore) {
      stopped = true;
      break;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      overdue = true;
      break;
    }
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout = {static_cast<time_t>(nanoseconds / 1000000000),
                              static_cast<long>(nanoseconds % 1000000000)};
    pollfd wait = {pipe[0], POLLIN, 0};
    if (ppoll(&wait, 1, &timeout, &unblocked) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the reader has ended
    report.append(buffer, static_cast<size_t>(got));
  }
  close(pipe[0]);
  if (stopped || overdue) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);

  if (stopped) {
    outcome.end = ContainedRead::End::Stopped;
    return outcome;
  }
  if (overdue) {
    outcome.end = ContainedRead::End::Crashed;
    outcome.text = "the reader took longer than " + std::to_string(seconds) + " s";
  } else if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    outcome.end = ContainedRead::End::Crashed;
    outcome.text = signal == SIGXCPU ? "the reader ran out of processor time"
                                     : "the reader was killed by signal " + SignalName(signal);
  } else if (report.empty()) {
    outcome.end = ContainedRead::End::Crashed;
    outcome.text = "the reader ended without a word";
  } else {
    outcome.end = report[0] == ReadMark ? ContainedRead::End::Read : ContainedRead::End::Refused;
    outcome.text = report.substr(1);
  }
  return outcome;
}
