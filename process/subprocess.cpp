#include "process/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/// Puts a file opened as asked on a standard descriptor; false if it cannot.
bool Redirect(const std::string& path, int flags, int target) {
  if (path.empty()) return true;
  const int descriptor = open(path.c_str(), flags, 0644);
  if (descriptor < 0) return false;
  if (descriptor != target) {
    dup2(descriptor, target);
    close(descriptor);
  }
  return true;
}

/// In the child: the descriptors, the signals and the tie to the parent as
/// the setup says. Returns false if a redirection cannot be made.
bool SetUpChild(const ChildSetup& setup, pid_t parent) {
  if (setup.endsWithParent) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before the request took effect.
    if (getppid() != parent) _exit(128 + SIGTERM);
  }
  for (int stop : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) ::signal(stop, SIG_DFL);
  for (int descriptor : setup.closed) close(descriptor);
  if (!Redirect(setup.input, O_RDONLY, STDIN_FILENO)) return false;
  if (setup.outputDescriptor >= 0) {
    dup2(setup.outputDescriptor, STDOUT_FILENO);
    close(setup.outputDescriptor);
  } else if (!Redirect(setup.output, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO)) {
    return false;
  }
  if (!Redirect(setup.errors, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO)) return false;
  if (setup.prepare) setup.prepare();
  return true;
}

}  // namespace

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
  return set;
}

std::string SignalName(int signal) {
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
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return Fork(
      [&]() -> int {
        for (int descriptor : setup.kept) fcntl(descriptor, F_SETFD, 0);
        const sigset_t stops = StopSignalSet();
        sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        execvp(args[0], args.data());
        return 127;
      },
      setup);
}

Subprocess Subprocess::Fork(const std::function<int()>& body, const ChildSetup& setup) {
  const sigset_t stops = StopSignalSet();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &stops, &previous);
  std::fflush(nullptr);
  const pid_t parent = getpid();
  Subprocess child;
  child.pid_ = fork();
  if (child.pid_ == 0) {
    if (!SetUpChild(setup, parent)) _exit(127);
    const int status = body();
    std::fflush(nullptr);
    _exit(status);
  }
  if (child.pid_ < 0) child.startError_ = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return child;
}

Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(other.pid_), startError_(other.startError_), end_(other.end_) {
  other.pid_ = -1;
}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this != &other) {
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
  kill(pid_, SIGKILL);
  Wait();
}

void Subprocess::Signal(int signal) const {
  if (Running()) kill(pid_, signal);
}

void Subprocess::Record(int raw) {
  ChildEnd end;
  end.signalled = WIFSIGNALED(raw);
  end.code = end.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
  end_ = end;
}

std::optional<ChildEnd> Subprocess::Poll() {
  if (Running()) {
    int raw = 0;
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
      end_ = ChildEnd{true, SIGKILL};  // reaped elsewhere: nothing more to learn
    }
  }
  return end_.value_or(ChildEnd{});
}
