#include "store/contained_read.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "process/subprocess.h"
#include "store/data_file_checks.h"

namespace {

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

/// The processor time the reader has used so far, in whole seconds.
rlim_t ProcessorSecondsUsed() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

/// An item's report: its mark, the text's length and the text, so that the
/// reports of many items can follow each other in one pipe.
std::string Frame(char mark, const std::string& text) {
  const uint32_t length = static_cast<uint32_t>(text.size());
  std::string frame(1, mark);
  frame.append(reinterpret_cast<const char*>(&length), sizeof length);
  frame += text;
  return frame;
}

constexpr size_t FrameHead = 1 + sizeof(uint32_t);

[[noreturn]] void RunReader(const std::function<std::string(int64_t)>& read, int64_t first,
                            int64_t count, int out, int seconds) {
  EnterContainedReader();
  for (int64_t item = first; item < count; ++item) {
    LimitReaderProcessorTime(seconds);
    std::string report;
    try {
      report = Frame(ReadMark, read(item));
    } catch (const std::exception& error) {
      report = Frame(RefusedMark, error.what());
    } catch (...) {
      report = Frame(RefusedMark, "the reader failed");
    }
    WriteAll(out, report);
  }
  // Without flushing what a damaged file may have left in the C library's
  // buffers.
  std::_Exit(0);
}

/// Takes the whole reports at the front of `bytes` off it, one outcome each.
std::vector<ContainedRead> WholeReports(std::string& bytes) {
  std::vector<ContainedRead> reports;
  size_t used = 0;
  while (bytes.size() - used >= FrameHead) {
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + used + 1, sizeof length);
    if (bytes.size() - used - FrameHead < length) break;
    ContainedRead& report = reports.emplace_back();
    report.end = bytes[used] == ReadMark ? ContainedRead::End::Read : ContainedRead::End::Refused;
    report.text = bytes.substr(used + FrameHead, length);
    used += FrameHead + length;
  }
  bytes.erase(0, used);
  return reports;
}

/// One reader from item `first` on: hands each item it reports to done and
/// returns the item it did not report (`count` when it read them all), with
/// the outcome that names why.
std::pair<int64_t, ContainedRead> ServeFrom(
    int64_t first, int64_t count, const std::function<std::string(int64_t)>& read, int seconds,
    const std::function<void(int64_t, const ContainedRead&)>& done, const StopToken& stop) {
  int64_t next = first;
  ContainedRead ended;
  ended.end = ContainedRead::End::Crashed;
  ChildPipe pipe;
  if (!pipe.Opened()) {
    ended.text = std::string("the reader cannot start: ") + std::strerror(pipe.OpenError());
    return {next, ended};
  }
  ChildSetup setup = ContainedReaderSetup();
  setup.closed = {pipe.ReadEnd()};
  const int out = pipe.WriteEnd();
  Subprocess child =
      Subprocess::Fork([&]() -> int { RunReader(read, first, count, out, seconds); }, setup);
  pipe.CloseWriteEnd();
  if (!child.Started()) {
    ended.text = std::string("the reader cannot start: ") + std::strerror(child.StartError());
    return {next, ended};
  }
  std::string bytes;
  const PipeWatchEnd watched = WatchPipe(
      pipe.ReadEnd(), std::chrono::seconds(seconds), [&] { return stop.Requested(); },
      [&](std::string_view got) -> std::optional<std::chrono::steady_clock::duration> {
        bytes.append(got);
        const std::vector<ContainedRead> reports = WholeReports(bytes);
        for (const ContainedRead& report : reports) done(next++, report);
        if (reports.empty()) return std::nullopt;
        return std::chrono::seconds(seconds);
      });
  pipe.CloseReadEnd();
  if (watched != PipeWatchEnd::Closed) child.Signal(SIGKILL);
  const ChildEnd end = child.Wait();
  if (watched == PipeWatchEnd::Stopped) {
    ended.end = ContainedRead::End::Stopped;
    return {next, ended};
  }
  return {next, ReaderEnding(watched == PipeWatchEnd::Overdue, end, seconds)};
}

}  // namespace

ChildSetup ContainedReaderSetup() {
  ChildSetup setup;
  setup.input.clear();
  // The reader speaks through its pipe alone. What the library or the C
  // library's heap checks print while they fail on a damaged file would go
  // out before the one line in which the parent names the failure.
  setup.errors = "/dev/null";
  setup.endsWithParent = true;
  return setup;
}

void EnterContainedReader() {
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
}

/// The limit counts the reader's whole life, so each item moves it on.
void LimitReaderProcessorTime(int seconds) {
  rlimit processor = {};
  getrlimit(RLIMIT_CPU, &processor);
  const rlim_t soft = ProcessorSecondsUsed() + static_cast<rlim_t>(seconds) + 1;
  processor.rlim_cur =
      processor.rlim_max == RLIM_INFINITY ? soft : std::min(soft, processor.rlim_max);
  setrlimit(RLIMIT_CPU, &processor);
}

ContainedRead ReaderEnding(bool overdue, const ChildEnd& end, int seconds) {
  ContainedRead outcome;
  outcome.end = ContainedRead::End::Crashed;
  if (overdue) {
    outcome.text = "the reader took longer than " + std::to_string(seconds) + " s";
  } else if (end.signalled) {
    outcome.text = end.code == SIGXCPU ? "the reader ran out of processor time"
                                       : "the reader was killed by signal " + SignalName(end.code);
  } else {
    outcome.text = "the reader ended without a word";
  }
  return outcome;
}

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

void ReadEachContained(int64_t count, const std::function<std::string(int64_t)>& read, int seconds,
                       const std::function<void(int64_t, const ContainedRead&)>& done,
                       const StopToken& stop) {
  int64_t next = 0;
  while (next < count) {
    const auto [unread, outcome] = ServeFrom(next, count, read, seconds, done, stop);
    if (unread >= count) break;
    done(unread, outcome);
    if (outcome.end == ContainedRead::End::Stopped) break;
    next = unread + 1;
  }
}

void ReadEachContained(int64_t count, const std::function<std::string(int64_t)>& read, int seconds,
                       const std::function<void(int64_t, const ContainedRead&)>& done, int readers,
                       const StopToken& stop) {
  if (readers <= 1 || count < 2) {
    ReadEachContained(count, read, seconds, done, stop);
    return;
  }
  std::vector<std::exception_ptr> errors(readers);
  std::vector<std::thread> threads;
  for (int reader = 0; reader < readers; ++reader) {
    const int64_t first = count * reader / readers;
    const int64_t last = count * (reader + 1) / readers;
    threads.emplace_back([&, reader, first, last] {
      try {
        ReadEachContained(
            last - first, [&](int64_t item) { return read(first + item); }, seconds,
            [&](int64_t item, const ContainedRead& outcome) { done(first + item, outcome); }, stop);
      } catch (...) {
        errors[reader] = std::current_exception();
      }
    });
  }
  // A stop signal is then taken by a thread waiting on its reader, which
  // it wakes, rather than by this one.
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  for (std::thread& thread : threads) thread.join();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

ContainedRead ReadContained(const std::function<std::string()>& read, int seconds,
                            const StopToken& stop) {
  ContainedRead outcome;
  ReadEachContained(
      1, [&](int64_t) { return read(); }, seconds,
      [&](int64_t, const ContainedRead& ended) { outcome = ended; }, stop);
  return outcome;
}
