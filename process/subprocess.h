#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// How a child process ended.
struct ChildEnd {
  bool signalled = false;  // ended by a signal rather than by exiting
  int code = 0;            // the exit status, or the signal's number

  /// The status a shell would show: the exit status, or 128 + the signal.
  int Status() const { return signalled ? 128 + code : code; }
  /// "exit status 2", "killed by signal 11 (SIGSEGV)".
  std::string Describe() const;
};

/// What a child starts with besides what it inherits.
struct ChildSetup {
  std::string input = "/dev/null";  // its standard input; empty: this process's
  std::string output;               // its standard output, a file made anew; empty: ours
  std::string errors;               // its standard error, likewise
  int outputDescriptor = -1;        // else its standard output to this descriptor (a pipe)
  std::vector<int> closed;          // descriptors of ours it must not keep (other children's)
  std::vector<int> kept;            // descriptors a started program keeps across its exec
  bool endsWithParent = false;      // SIGTERM when this process dies, whatever kills it
  /// The last thing the child does before it starts the program or runs its
  /// body (limits, say); only async-signal-safe calls.
  std::function<void()> prepare;
};

/// A child process, started and watched by its parent: the one place that
/// forks. The stop signals (SIGTERM, SIGINT, SIGHUP) are blocked across the
/// fork and take their default action in the child, so that a stop sent the
/// child is neither lost nor handled by the parent's handlers.
class Subprocess {
 public:
  /// Starts a program: argv[0], found on the PATH if it has no slash. A
  /// program that cannot be run ends with status 127.
  static Subprocess Start(const std::vector<std::string>& argv, const ChildSetup& setup);
  /// Runs body in a copy of this process, which ends with body's result.
  /// The stop signals stay blocked when body starts: it unblocks them once
  /// it is ready for them.
  static Subprocess Fork(const std::function<int()>& body, const ChildSetup& setup);

  Subprocess() = default;
  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;
  /// A child still running is killed and reaped: none outlives its handle.
  ~Subprocess();

  /// Whether the child was started; if not, StartError says why (an errno).
  bool Started() const { return pid_ > 0; }
  int StartError() const { return startError_; }
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !end_; }

  /// Sends a signal while the child runs (never to a pid reaped already).
  void Signal(int signal) const;
  /// How the child ended, reaping it; nullopt while it runs.
  std::optional<ChildEnd> Poll();
  /// Waits for the end; a signal that interrupts the wait does not end it.
  ChildEnd Wait();

 private:
  void Record(int raw);

  pid_t pid_ = -1;
  int startError_ = 0;
  std::optional<ChildEnd> end_;
};

/// A pipe on which a child reports to this process: the child writes to
/// WriteEnd, this process reads ReadEnd. Both ends are closed across an
/// exec, but for one a started program is told to keep (ChildSetup::kept);
/// a forked child closes ReadEnd (ChildSetup::closed), and this process
/// closes WriteEnd once the child has started, so that the pipe ends when
/// the child does.
class ChildPipe {
 public:
  ChildPipe();
  ~ChildPipe();
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;

  /// Whether the pipe was made; if not, OpenError says why (an errno).
  bool Opened() const { return ends_[0] >= 0; }
  int OpenError() const { return openError_; }
  int ReadEnd() const { return ends_[0]; }
  int WriteEnd() const { return ends_[1]; }
  void CloseReadEnd();
  void CloseWriteEnd();

 private:
  int ends_[2] = {-1, -1};
  int openError_ = 0;
};

/// Why watching a child's pipe ended.
enum class PipeWatchEnd {
  Closed,   // the child closed its end: it has ended
  Overdue,  // the deadline passed
  Stopped,  // stopped() said so
};

/// Reads what the child writes to a pipe until the pipe closes, until
/// `wait` passes with no word that restarts it, or until stopped() is true.
/// heard(bytes) takes each piece as it comes and returns the time to wait
/// from now on, or nullopt to keep the deadline: progress a child reports
/// moves it on, so that an honest child of any size goes on and a stalled
/// one does not. The stop signals are blocked but inside the wait, so that
/// one that comes between a look at stopped() and the wait still wakes it;
/// a stop asked from another thread is seen within a tenth of a second.
PipeWatchEnd WatchPipe(
    int readEnd, std::chrono::steady_clock::duration wait, const std::function<bool()>& stopped,
    const std::function<std::optional<std::chrono::steady_clock::duration>(std::string_view)>&
        heard);

/// The stop signals: SIGTERM, SIGINT and SIGHUP.
sigset_t StopSignalSet();

/// The name of a signal, "SIGSEGV", or its number.
std::string SignalName(int signal);
