#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

/// In a forked child: replaces it with argv[0] and the arguments, or ends it
/// with status 127 if that program cannot be run.
[[noreturn]] void ExecInChild(const std::vector<std::string>& argv);

/// A program started with its standard output and error captured in files.
class ChildProcess {
 public:
  /// Starts argv[0] with the arguments; extra environment entries "NAME=VALUE".
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;

  /// Waits for the end; returns the exit status, or 128 + signal number.
  int Wait();

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string stdoutPath_;
  std::string stderrPath_;
};

struct ProcessResult {
  int status;
  std::string out;
  std::string err;
};

/// Runs the program to its end.
ProcessResult RunProcess(const std::vector<std::string>& argv);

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
