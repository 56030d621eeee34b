#include "store/contained_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

/// A server whose request says what to do; an answer names the requests
/// this child has answered so far, so that a new child shows as one.
ContainedServer NewServer(const StopToken& stop) {
  int answered = 0;
  return ContainedServer(
      [answered](const std::string& request) mutable -> std::string {
        if (request == "refuse") throw std::runtime_error("refused");
        if (request == "crash") {
          std::signal(SIGSEGV, SIG_DFL);
          std::raise(SIGSEGV);
        }
        if (request == "hang") {
          for (;;) pause();
        }
        if (request == "pid") return std::to_string(getpid());
        ++answered;
        // Large enough to arrive over many reads of the socket.
        if (request == "large") return std::string(16u << 20, 'x');
        return std::to_string(answered) + " " + request;
      },
      1, stop);
}

}  // namespace

TEST(ContainedServer, AnswersInOneChildAndAfterACrashOrAHangInANewOne) {
  using End = ContainedRead::End;
  const StopToken never;
  ContainedServer server = NewServer(never);
  const struct {
    const char* request;
    End end;
    std::string text;
  } steps[] = {
      {"a", End::Read, "1 a"},
      {"b", End::Read, "2 b"},
      {"refuse", End::Refused, "refused"},
      {"c", End::Read, "3 c"},
      {"crash", End::Crashed, "the reader was killed by signal SIGSEGV"},
      {"d", End::Read, "1 d"},
      {"hang", End::Crashed, "the reader took longer than 1 s"},
      {"large", End::Read, std::string(16u << 20, 'x')},
      {"e", End::Read, "2 e"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.request);
    const ContainedRead answer = server.Ask(step.request);
    EXPECT_EQ(answer.end, step.end);
    EXPECT_TRUE(answer.text == step.text) << answer.text.substr(0, 80);
  }
}

TEST(ContainedServer, ItsChildEndsWithIt) {
  pid_t child = 0;
  {
    const StopToken never;
    ContainedServer server = NewServer(never);
    const ContainedRead answer = server.Ask("pid");
    ASSERT_EQ(answer.end, ContainedRead::End::Read);
    child = static_cast<pid_t>(std::stol(answer.text));
    EXPECT_EQ(kill(child, 0), 0);
  }
  // Ended and reaped: no such process any more.
  EXPECT_EQ(kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// A stop requested from another thread ends the request it waits on, well
// before the request's own deadline, and the next request has a new child.
TEST(ContainedServer, AStopEndsTheRequestItWaitsOn) {
  StopToken stop;
  ContainedServer server = NewServer(stop);
  const ContainedRead first = server.Ask("pid");
  ASSERT_EQ(first.end, ContainedRead::End::Read);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.Request();
  });
  const ContainedRead hung = server.Ask("hang");
  stopper.join();
  EXPECT_EQ(hung.end, ContainedRead::End::Stopped);
  EXPECT_EQ(kill(static_cast<pid_t>(std::stol(first.text)), 0), -1) << "the child was ended";
}
