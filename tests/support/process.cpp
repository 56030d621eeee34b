#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string MakeTempPath(const char* pattern) {
  std::string path = (std::filesystem::temp_directory_path() / pattern).string();
  return path;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment) {
  std::string out = MakeTempPath("chainsim-out-XXXXXX");
  std::string err = MakeTempPath("chainsim-err-XXXXXX");
  const int outFd = mkstemp(out.data());
  const int errFd = mkstemp(err.data());
  if (outFd < 0 || errFd < 0) throw std::runtime_error("cannot create capture files");
  stdoutPath_ = out;
  stderrPath_ = err;

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    ExecInChild(argv);
  }
  close(outFd);
  close(errFd);
}

void ExecInChild(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
  std::remove(stdoutPath_.c_str());
  std::remove(stderrPath_.c_str());
}

void ChildProcess::Signal(int signal) const { kill(pid_, signal); }

int ChildProcess::Wait() {
  if (status_ >= 0) return status_;
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0) {
  }
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return status_;
}

std::string ChildProcess::Stdout() const { return ReadFile(stdoutPath_); }
std::string ChildProcess::Stderr() const { return ReadFile(stderrPath_); }

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  ChildProcess child(argv);
  const int status = child.Wait();
  return {status, child.Stdout(), child.Stderr()};
}

TempFolder::TempFolder() {
  std::string pattern = MakeTempPath("chainsim-test-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create temp folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }
