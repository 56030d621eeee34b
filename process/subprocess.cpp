/*
 * Starts child processes and watches them until they end. Start turns argv into exec's arguments
 * before forking and hands Fork a body that runs the program; Fork blocks the stop signals, forks,
 * sets up the child through SetUpChild, runs the body and ends with its result, while the parent
 * restores its mask. Poll and Wait reap the child and keep its end in end_ through Record, and the
 * destructor kills and reaps a child still running. WatchPipe reads a child's pipe, with the stop
 * signals blocked except inside ppoll, and moves its deadline whenever heard asks.
 */
#include "process/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// Puts a file opened as asked on a standard descriptor; false if it cannot.
bool Redirect(const std::string& path, int flags, int target) {
  // An empty path leaves the inherited descriptor in place.
  if (path.empty()) return true;
  const int descriptor = open(path.c_str(), flags, 0644);
  if (descriptor < 0) return false;
  // If open handed back the target number itself (the target was closed), dup2 and close would
  // close the very file just opened.
  if (descriptor != target) {
    dup2(descriptor, target);
    close(descriptor);
  }
  return true;
}

/// In the child: the descriptors, the signals and the tie to the parent as
/// the setup says. Returns false if a redirection cannot be made.
bool SetUpChild(const ChildSetup& setup, pid_t parent) {
  // The parent's pid is taken before the fork, because after its death getppid gives the pid of
  // whatever process adopted the child.
  if (setup.endsWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the request took effect.
    if (getppid() != parent) _exit(128 + SIGTERM);
  }
  // A forked body runs this process's code, so handlers inherited from the parent would otherwise
  // run in the child; with the default action a stop ends it.
  for (int stop : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) ::signal(stop, SIG_DFL);
  // Closing them keeps this child from holding other children's pipes open, which would stop their
  // reader from ever seeing the end.
  for (int descriptor : setup.closed) close(descriptor);
  if (!Redirect(setup.input, O_RDONLY, STDIN_FILENO)) return false;
  // A descriptor, when given, wins over an output path.
  if (setup.outputDescriptor >= 0) {
    dup2(setup.outputDescriptor, STDOUT_FILENO);
    close(setup.outputDescriptor);
  } else if (!Redirect(setup.output, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO)) {
    return false;
  }
  if (!Redirect(setup.errors, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO)) return false;
  // It runs after the redirections, so anything it does already sees the child's own descriptors.
  if (setup.prepare) setup.prepare();
  return true;
}

/// The stop signals blocked for as long as it lives, in this thread.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked() {
    const sigset_t stops = StopSignalSet();
    // The previous mask goes into unblocked_, which the destructor restores and ppoll waits with.
    pthread_sigmask(SIG_BLOCK, &stops, &unblocked_);
  }
  ~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &unblocked_, nullptr); }
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  /// The mask there was before: the one to wait with.
  const sigset_t& Unblocked() const { return unblocked_; }

 private:
  sigset_t unblocked_;
};

// Setting the end to -1 makes a second close, from the destructor after an explicit CloseReadEnd,
// do nothing rather than close a number reused since.
void CloseEnd(int& end) {
  if (end >= 0) close(end);
  end = -1;
}

}  // namespace

ChildPipe::ChildPipe() {
  // O_CLOEXEC closes both ends across an exec, unless a started program is told to keep one (Start
  // clears the flag for ChildSetup::kept).
  if (pipe2(ends_, O_CLOEXEC) != 0) {
    openError_ = errno;
    ends_[0] = ends_[1] = -1;
  }
}

ChildPipe::~ChildPipe() {
  CloseReadEnd();
  CloseWriteEnd();
}

void ChildPipe::CloseReadEnd() { CloseEnd(ends_[0]); }

void ChildPipe::CloseWriteEnd() { CloseEnd(ends_[1]); }

PipeWatchEnd WatchPipe(
    int readEnd, std::chrono::steady_clock::duration wait, const std::function<bool()>& stopped,
    const std::function<std::optional<std::chrono::steady_clock::duration>(std::string_view)>&
        heard) {
  using Clock = std::chrono::steady_clock;
  // A stop asked by a signal wakes the wait; one asked from another thread
  // is looked at this often.
  constexpr Clock::duration LookAtStop = std::chrono::milliseconds(100);
  const StopSignalsBlocked blocked;
  Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    if (stopped()) return PipeWatchEnd::Stopped;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return PipeWatchEnd::Overdue;
    // The poll waits for whatever is left, but at most LookAtStop: with 2.35 s left the timeout is
    // {0, 100000000}.
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::min(left, LookAtStop)).count();
    const timespec timeout = {static_cast<time_t>(nanoseconds / 1000000000),
                              static_cast<long>(nanoseconds % 1000000000)};
    pollfd ready = {readEnd, POLLIN, 0};
    // A timeout, or an interruption by a stop signal, loops back to stopped() and the deadline.
    if (ppoll(&ready, 1, &timeout, &blocked.Unblocked()) <= 0) continue;
    char buffer[4096];
    // A longer write arrives in pieces of up to 4096 bytes, and heard is called once for each.
    const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means every write end is closed; any other read error also ends the watch as
    // Closed.
    if (got <= 0) return PipeWatchEnd::Closed;
    if (const auto restart = heard(std::string_view(buffer, static_cast<size_t>(got)))) {
      deadline = Clock::now() + *restart;
    }
  }
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

std::string SignalName(int signal) {
  // sigabbrev_np gives the name without "SIG", or null for a number it does not know.
  const char* abbreviation = sigabbrev_np(signal);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "number " + std::to_string(signal);
}

std::string ChildEnd::Describe() const {
  if (!signalled) return "exit status " + std::to_string(code);
  return "killed by signal " + std::to_string(code) + " (" + SignalName(code) + ")";
}

Subprocess Subprocess::Start(const std::vector<std::string>& argv, const ChildSetup& setup) {
  // Everything the child needs is made before the fork, which leaves it
  // only async-signal-safe calls.
  std::vector<char*> args;
  // The pointers point into argv's strings, which outlive the fork: the body runs in the child
  // before Start returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return Fork(
      [&]() -> int {
        // Clearing FD_CLOEXEC lets these descriptors survive execvp.
        for (int descriptor : setup.kept) fcntl(descriptor, F_SETFD, 0);
        const sigset_t stops = StopSignalSet();
        // The mask survives exec, so without this the program would start with its stop signals
        // blocked.
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        execvp(args[0], args.data());
        // Reached only if execvp failed: 127, as a shell reports a command it cannot run.
        return 127;
      },
      setup);
}

Subprocess Subprocess::Fork(const std::function<int()>& body, const ChildSetup& setup) {
  const sigset_t stops = StopSignalSet();
  sigset_t previous;
  // A stop that comes during the fork stays pending in the parent instead of running its handler,
  // and the child starts with them blocked, as Fork promises its body.
  sigprocmask(SIG_BLOCK, &stops, &previous);
  // Flushing first keeps stdio output buffered before the fork from being written twice, once by
  // each process.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  Subprocess child;
  child.pid_ = fork();
  if (child.pid_ == 0) {
    // _exit, not exit, so the copy runs none of the parent's atexit handlers or static
    // destructors.
    if (!SetUpChild(setup, parent)) _exit(127);
    const int status = body();
    // _exit flushes no stdio, so the body's buffered output is flushed here.
    std::fflush(nullptr);
    _exit(status);
  }
  if (child.pid_ < 0) child.startError_ = errno;
  // Once restored, a stop held pending since the block reaches the parent's handlers.
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return child;
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(other.pid_), startError_(other.startError_), end_(other.end_) {
  // With pid_ at -1 the moved-from handle is not Running, so its destructor leaves the child
  // alone.
  other.pid_ = -1;
}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
    // Running the destructor first kills and reaps any child this handle held before it takes the
    // other's.
    this->~Subprocess();
    pid_ = other.pid_;
    startError_ = other.startError_;
    end_ = other.end_;
    other.pid_ = -1;
  }
  return *this;
}

Subprocess::~Subprocess() {
  if (!Running()) return;
  // SIGKILL cannot be caught or blocked, so the Wait that follows returns.
  kill(pid_, SIGKILL);
  Wait();
}

void Subprocess::Signal(int signal) const {
  if (Running()) kill(pid_, signal);
}

void Subprocess::Record(int raw) {
  ChildEnd end;
  // exit(3) gives {false, 3}; death by SIGTERM gives {true, 15}, whose Status is 143.
  end.signalled = WIFSIGNALED(raw);
  end.code = end.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
  end_ = end;
}

std::optional<ChildEnd> Subprocess::Poll() {
  if (Running()) {
    int raw = 0;
    // While the child runs, waitpid returns 0 and end_ stays empty.
    if (waitpid(pid_, &raw, WNOHANG) == pid_) Record(raw);
  }
  return end_;
}

ChildEnd Subprocess::Wait() {
  while (Running()) {
    int raw = 0;
    const pid_t ended = waitpid(pid_, &raw, 0);
    if (ended == pid_) {
      Record(raw);
    } else if (ended < 0 && errno != EINTR) {
      // Recording an end here is what lets the loop finish when waitpid fails for another reason
      // than EINTR.
      end_ = ChildEnd{true, SIGKILL};  // reaped elsewhere: nothing more to learn
    }
  }
  // end_ is empty only for a child never started, which reads as exit status 0.
  return end_.value_or(ChildEnd{});
}
