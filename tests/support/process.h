#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// A program started with its standard output and error captured in files.
/// Every test that starts a program starts it through this class.
class ChildProcess {
 public:
  /// Runs in the forked child after its output has been redirected to the
  /// capture files and before the program replaces it; may redirect them
  /// elsewhere or set limits. Only async-signal-safe calls (dup2, open,
  /// close, setrlimit, signal).
  using SetUp = std::function<void()>;

  /// Starts argv[0] with the arguments; extra environment entries "NAME=VALUE".
  /// A program that cannot be run ends with status 127.
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {},
                        const SetUp& setUp = nullptr);
  /// Kills a child that is still running and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;

  /// The exit status if the child has ended (reaping it), nullopt while it
  /// runs; the status is the exit status, or 128 + the signal number.
  std::optional<int> Poll();

  /// Waits at most `limit` for the end and returns the status as Poll does;
  /// a child still running then is killed (SIGKILL to its pid), reaped, and
  /// nullopt returned.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);

  /// Waits for the end and returns the status as Poll does. A child that has
  /// not ended after `limit` fails the test, is killed, and gives -1.
  int Wait(std::chrono::milliseconds limit = std::chrono::minutes(10));

  /// Whether the ended child was ended by a signal rather than by exiting
  /// (both give a status above 128 when the program exits with such a code).
  bool EndedBySignal() const { return endedBySignal_; }

  /// Processor time (user + system) the child has used so far.
  std::chrono::milliseconds CpuTime() const;

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  void Record(int raw);

  std::string program_;
  pid_t pid_ = -1;
  int status_ = -1;
  bool endedBySignal_ = false;
  std::string stdoutPath_;
  std::string stderrPath_;
};

struct ProcessResult {
  int status;
  std::string out;
  std::string err;
};

/// Runs the program to its end.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment = {});

/// A fresh empty folder under the temporary folder, removed with its content.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

/// Limits the address space of the calling process to `bytes`, for a child's
/// set-up: a test shows that a program refuses what it was given without
/// reading it whole. Not under AddressSanitizer, whose shadow memory alone
/// takes terabytes of addresses: there the test checks the refusal alone.
void LimitAddressSpace(uint64_t bytes);
