/*
 * Starts test programs with fork and execv, their output and error going to temporary files that
 * the ChildProcess destructor removes. Record stores the status exactly once, after Poll, WaitFor
 * or the kill-and-reap reaps the child; status_ < 0 means not yet reaped, and Signal and the
 * destructor check this so they never touch a pid that may have been reused. RunProcess starts a
 * child, waits for it and reads both captures; TempFolder and ReadFile serve the tests' own files.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/wait_until.h"

namespace {

// Only joins the pattern to the temp directory; mkstemp or mkdtemp later replaces the Xs in place.
std::string MakeTempPath(const char* pattern) {
  std::string path = (std::filesystem::temp_directory_path() / pattern).string();
  return path;
}

/// In the forked child: replaces it with argv[0] and the arguments, or ends
/// it with status 127 if that program cannot be run.
[[noreturn]] void ExecInChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // execv does not search PATH, so argv[0] must be a path; it returns only when the program cannot
  // be run.
  execv(args[0], args.data());
  // _exit rather than exit, so the child runs none of the test process's atexit handlers and
  // flushes none of its copied stdio buffers.
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, const SetUp& setUp)
    : program_(argv.at(0)) {
  std::string out = MakeTempPath("chainsim-out-XXXXXX");
  std::string err = MakeTempPath("chainsim-err-XXXXXX");
  // mkstemp rewrites "XXXXXX" inside the string's own buffer, which is why data() of a mutable
  // copy is passed.
  const int outFd = mkstemp(out.data());
  const int errFd = mkstemp(err.data());
  if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create capture files");
  stdoutPath_ = out;
  stderrPath_ = err;

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // In the child, descriptors 1 and 2 become the capture files; the originals are then closed so
    // no extra descriptor reaches the program.
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    close(outFd);
    close(errFd);
    // putenv keeps the pointer rather than copying the string; the strings stay valid in the
    // forked copy until execv copies the environment.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    if (setUp) setUp();
    ExecInChild(argv);
  }
  // The parent closes its descriptors and later reads the captures by path.
  close(outFd);
  close(errFd);
}

ChildProcess::~ChildProcess() {
  // Only a child that has not been reaped is killed, and waitpid is retried on EINTR so no zombie
  // is left behind.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  std::remove(stdoutPath_.c_str());
  std::remove(stderrPath_.c_str());
}

void ChildProcess::Signal(int signal) const {
  if (status_ < 0) kill(pid_, signal);  // never a pid that may have been reused
}

void ChildProcess::Record(int raw) {
  endedBySignal_ = WIFSIGNALED(raw);
  // A child ended by SIGINT (2) gives 128 + 2 = 130, the same number as "exit 130"; endedBySignal_
  // tells the two apart.
  status_ = endedBySignal_ ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

std::optional<int> ChildProcess::Poll() {
  if (status_ >= 0) return status_;
  int raw = 0;
  pid_t ended;
  // With WNOHANG, 0 means the child still runs; EINTR is retried and any other error is thrown.
  while ((ended = waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (ended < 0) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
  if (ended == 0) return std::nullopt;
  Record(raw);
  return status_;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  // Polls every 2 ms; the Poll that reaps the child records status_, which is then returned.
  if (WaitUntil([&] { return Poll().has_value(); }, limit, std::chrono::milliseconds(2))) {
    return status_;
  }
  kill(pid_, SIGKILL);
  int raw = 0;
  // A blocking wait after SIGKILL, so Record always runs and the pid is reaped.
  while (waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
  }
  Record(raw);
  return std::nullopt;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (const std::optional<int> status = WaitFor(limit)) return *status;
  ADD_FAILURE() << program_ << " still ran after " << limit.count() << " ms and was killed";
  return -1;
}

std::chrono::milliseconds ChildProcess::CpuTime() const {
  // Fields 14 and 15 of /proc/PID/stat, counted after the parenthesised
  // name, which may itself contain blanks and parentheses.
  const std::string line = ReadFile("/proc/" + std::to_string(pid_) + "/stat");
  // The last ")" is used because the name itself may contain ")"; name + 2 skips ") " to field 3,
  // the format skips fields 3 to 13 and reads utime and stime in clock ticks.
  const size_t name = line.rfind(')');
  unsigned long user = 0, system = 0;
  if (name == std::string::npos ||
      std::sscanf(line.c_str() + name + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &user, &system) != 2) {
    // A child already reaped has no stat file, so the line is empty and the result is 0.
    return std::chrono::milliseconds(0);
  }
  // At 100 ticks per second, 37 ticks give 37 * 1000 / 100 = 370 ms.
  return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

std::string ChildProcess::Stdout() const { return ReadFile(stdoutPath_); }
std::string ChildProcess::Stderr() const { return ReadFile(stderrPath_); }

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment) {
  ChildProcess child(argv, environment);
  const int status = child.Wait();
  return {status, child.Stdout(), child.Stderr()};
}

TempFolder::TempFolder() {
  std::string pattern = MakeTempPath("chainsim-test-XXXXXX");
  // mkdtemp creates the folder and writes its name over the Xs in place.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create temp folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if the folder is already gone.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives "" rather than an exception.
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

void LimitAddressSpace(uint64_t bytes) {
#ifndef __SANITIZE_ADDRESS__
  const rlimit room = {bytes, bytes};
  setrlimit(RLIMIT_AS, &room);
#else
  (void)bytes;
#endif
}
