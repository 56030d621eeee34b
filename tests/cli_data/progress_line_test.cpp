// The progress line: its pace and its content with a clock the test sets,
// and the batch runner drawing it on a terminal, and only there.
#include "cli/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "run/run_loop.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"

namespace {

using std::chrono::milliseconds;

const std::string Chainsim = CHAINSIM_BIN;

/// What the progress line writes, collected in memory.
class CapturedLine {
 public:
  CapturedLine() : stream_(open_memstream(&buffer_, &size_)) {}
  ~CapturedLine() {
    std::fclose(stream_);
    std::free(buffer_);
  }
  std::FILE* stream() { return stream_; }
  /// What was written since the last call.
  std::string Take() {
    std::fflush(stream_);
    std::string text(buffer_ + taken_, size_ - taken_);
    taken_ = size_;
    return text;
  }

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t taken_ = 0;
  std::FILE* stream_;
};

/// Runs the batch runner with its standard error on a new terminal; returns
/// what the terminal received, and the exit status (-1 if a signal ended the
/// run). Interrupts the run with SIGINT once `stopAt` appears on the
/// terminal, or, if `stopAt` is empty, once the run has used `stopAfter` of
/// processor time.
struct TerminalRun {
  int status;
  std::string terminal;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& stopAt,
                          milliseconds stopAfter = milliseconds(0)) {
  int controller = -1, terminal = -1;
  EXPECT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ChildProcess child(args, {}, [&] {
    dup2(terminal, STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(controller);
  });
  close(terminal);
  TerminalRun run{-1, ""};
  bool interrupted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    pollfd ready = {controller, POLLIN, 0};
    if (poll(&ready, 1, 50) > 0) {
      char chunk[4096];
      const ssize_t got = read(controller, chunk, sizeof chunk);
      if (got <= 0) break;  // the run has ended and closed the terminal
      run.terminal.append(chunk, static_cast<size_t>(got));
    }
    const bool due = stopAt.empty() ? child.CpuTime() >= stopAfter
                                    : run.terminal.find(stopAt) != std::string::npos;
    if (!interrupted && due) {
      child.Signal(SIGINT);
      interrupted = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end within 120 s" << (interrupted ? " of SIGINT" : "");
      break;
    }
  }
  close(controller);
  const std::optional<int> status = child.WaitFor(std::chrono::seconds(10));
  if (!status) ADD_FAILURE() << "the run did not end after closing its terminal; killed";
  run.status = status && !child.EndedBySignal() ? *status : -1;
  return run;
}

/// A refresh of this step, time and norm, with no profiles: all the line shows.
RefreshView At(int32_t step, double t, double norm) {
  RefreshView view{};
  view.stepIndex = step;
  view.t = t;
  view.SumBi2 = norm;
  return view;
}

}  // namespace

TEST(ProgressLine, RedrawsAtMostTenTimesASecond) {
  CapturedLine out;
  ProgressLine line(out.stream(), NoStepLimit);
  const auto start = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  line.Start(1000, start);

  line.Show(At(99, 1.0, 0.5), start + milliseconds(50));
  EXPECT_EQ(out.Take(), "");
  line.Show(At(199, 2.0, 0.5), start + milliseconds(100));
  const std::string first = out.Take();
  line.Show(At(249, 2.5, 0.5), start + milliseconds(199));
  EXPECT_EQ(out.Take(), "");
  line.Show(At(299, 3.0, 0.5), start + milliseconds(200));
  EXPECT_NE(out.Take(), "");

  // 200 of 1000 steps in 0.1 s: 2000 steps a second, 0.4 s left.
  EXPECT_EQ(first.rfind('\r', 0), 0u) << first;
  EXPECT_NE(first.find(" 20.0%"), std::string::npos) << first;
  EXPECT_NE(first.find("step 199"), std::string::npos) << first;
  EXPECT_NE(first.find("t 2.00"), std::string::npos) << first;
  EXPECT_NE(first.find("norm 0.5000000000"), std::string::npos) << first;
  EXPECT_NE(first.find("2000 steps/s"), std::string::npos) << first;
  EXPECT_NE(first.find("left 0:00:00"), std::string::npos) << first;
  EXPECT_EQ(first.find('\n'), std::string::npos) << first;

  line.Erase();
  EXPECT_EQ(out.Take(), "\r\033[K");
  line.Erase();
  EXPECT_EQ(out.Take(), "");
}

TEST(ProgressLine, AContinuedRunCountsOnlyItsOwnStepsInTheRate) {
  CapturedLine out;
  ProgressLine line(out.stream(), NoStepLimit, 600);
  const auto start = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  line.Start(1000, start);
  // Steps 600 to 799 in 0.1 s: 2000 steps a second; 200 steps left, 0.1 s.
  line.Show(At(799, 8.0, 0.5), start + milliseconds(100));
  const std::string shown = out.Take();
  EXPECT_NE(shown.find(" 80.0%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2000 steps/s"), std::string::npos) << shown;
}

TEST(ProgressLine, GivesTheTimeLeftInHoursMinutesAndSeconds) {
  CapturedLine out;
  ProgressLine line(out.stream(), NoStepLimit);
  const auto start = ProgressLine::Clock::time_point{} + std::chrono::hours(1);
  line.Start(1000000, start);
  // 1000 steps in 1 s: 999000 steps left take 16 minutes 39 seconds.
  line.Show(At(999, 1.0, 1.0), start + std::chrono::seconds(1));
  const std::string text = out.Take();
  EXPECT_NE(text.find("  0.1%"), std::string::npos) << text;
  EXPECT_NE(text.find("left 0:16:39"), std::string::npos) << text;
}

TEST(ProgressLine, AppearsOnATerminalAndIsErasedAtTheEnd) {
  const TerminalRun run = RunOnTerminal({Chainsim, "run", "chainsim101"}, "steps/s");
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(run.terminal.rfind("\r", 0), 0u) << run.terminal;
  EXPECT_NE(run.terminal.find("%  step "), std::string::npos) << run.terminal;
  EXPECT_EQ(run.terminal.find('\n'), std::string::npos) << run.terminal;
  ASSERT_GE(run.terminal.size(), 4u);
  EXPECT_EQ(run.terminal.substr(run.terminal.size() - 4), "\r\033[K") << run.terminal;
}

TEST(ProgressLine, StaysAwayWithQuietAndWhenStandardErrorIsNoTerminal) {
  // Runs four times longer than the line's interval, then stopped: 0.4 s of
  // processor time are at least as long on the clock, however busy the
  // machine.
  const TerminalRun quiet =
      RunOnTerminal({Chainsim, "run", "chainsim101", "--quiet"}, "", milliseconds(400));
  EXPECT_EQ(quiet.status, 130);
  EXPECT_EQ(quiet.terminal, "");

  ChildProcess piped({Chainsim, "run", "chainsim101"});
  ASSERT_TRUE(
      WaitUntil([&] { return piped.CpuTime() >= milliseconds(400); }, std::chrono::seconds(60)))
      << "the run used less than 0.4 s of processor time in 60 s";
  piped.Signal(SIGINT);
  EXPECT_EQ(piped.Wait(), 130);
  EXPECT_EQ(piped.Stderr(), "");
}
