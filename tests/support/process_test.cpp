// The helpers every test that starts a program relies on: the status it
// reports, its deadlines, and the set-up it runs in the child.
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>

#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(ChildProcess, ReportsHowTheProgramEnded) {
  const struct {
    std::vector<std::string> argv;
    int status;
    bool bySignal;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 0"}, 0, false},
      {{"/bin/sh", "-c", "exit 3"}, 3, false},
      // An exit status of 130 is what a program that handles SIGINT gives,
      // and no signal; one that SIGINT ends gives the same number.
      {{"/bin/sh", "-c", "exit 130"}, 130, false},
      {{"/bin/sh", "-c", "kill -INT $$"}, 128 + SIGINT, true},
      {{"/nonexistent/program"}, 127, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    ChildProcess child(c.argv);
    EXPECT_EQ(child.Wait(), c.status);
    EXPECT_EQ(child.EndedBySignal(), c.bySignal);
    EXPECT_EQ(child.Poll(), c.status);  // reaped once, remembered
  }
}

TEST(ChildProcess, CapturesOutputAndPassesTheEnvironment) {
  const ProcessResult run =
      RunProcess({"/bin/sh", "-c", "echo \"$GREETING\"; echo oops >&2; exit 5"}, {"GREETING=hi"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "hi\n");
  EXPECT_EQ(run.err, "oops\n");
}

TEST(ChildProcess, RunsTheSetUpInTheChildOnly) {
  // A file size limit of one block for the child: its write fails, the
  // test's own are not limited.
  TempFolder folder;
  ChildProcess child({"/bin/sh", "-c", "head -c 4096 /dev/zero > " + folder.File("big")}, {}, [] {
    const rlimit limit = {512, 512};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_NE(child.Wait(), 0);
  EXPECT_LE(ReadFile(folder.File("big")).size(), 512u);
  rlimit own{};
  getrlimit(RLIMIT_FSIZE, &own);
  EXPECT_EQ(own.rlim_cur, RLIM_INFINITY);
}

TEST(ChildProcess, KillsAChildStillRunningAtTheDeadline) {
  ChildProcess child({"/bin/sleep", "60"});
  EXPECT_EQ(child.Poll(), std::nullopt);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(child.WaitFor(200ms), std::nullopt);
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(child.EndedBySignal());
  EXPECT_EQ(child.Poll(), 128 + SIGKILL);
  // Reaped: the pid names no process any more, not even a zombie.
  EXPECT_EQ(kill(child.pid(), 0), -1);
  EXPECT_EQ(errno, ESRCH);

  ChildProcess quick({"/bin/sh", "-c", "exit 4"});
  EXPECT_EQ(quick.WaitFor(60s), 4);
}

TEST(ChildProcess, CountsTheProcessorTimeOfTheChild) {
  ChildProcess busy({"/bin/sh", "-c", "while :; do :; done"});
  ChildProcess idle({"/bin/sleep", "60"});
  ASSERT_TRUE(WaitUntil([&] { return busy.CpuTime() >= 300ms; }, 60s))
      << "a busy loop used " << busy.CpuTime().count() << " ms in 60 s";
  EXPECT_LT(idle.CpuTime(), 100ms);
}

TEST(WaitUntil, ReturnsOnceTheConditionHoldsOrFalseAtTheDeadline) {
  int calls = 0;
  EXPECT_TRUE(WaitUntil([&] { return ++calls == 3; }, 60s, 1ms));
  EXPECT_EQ(calls, 3);

  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(WaitUntil([] { return false; }, 100ms));
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
