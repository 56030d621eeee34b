#include "tests/quick_start/shell_step.h"

#include <signal.h>
#include <unistd.h>

#include "tests/support/process.h"

ShellOutcome RunShellStep(const std::string& script, const std::string& folder,
                          const std::vector<std::string>& environment,
                          std::chrono::milliseconds limit) {
  ChildProcess shell({"/bin/bash", "-e", "-o", "pipefail", "-c", script}, environment, [&folder] {
    setpgid(0, 0);
    if (chdir(folder.c_str()) != 0) _exit(126);
  });
  const std::optional<int> status = shell.WaitFor(limit);
  // The shell itself is gone by now; what it started is still in its group.
  if (!status) kill(-shell.pid(), SIGKILL);
  return {status, shell.Stdout(), shell.Stderr()};
}
