#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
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

/// The stop signals: SIGTERM, SIGINT and SIGHUP.
sigset_t StopSignalSet();

/// The name of a signal, "SIGSEGV", or its number.
std::string SignalName(int signal);
