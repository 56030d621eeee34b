#include "store/contained_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "run/stop_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char AnswerMark = 'R';
constexpr char RefusalMark = 'X';

/// Sends all of `bytes`; false when the other side has gone. MSG_NOSIGNAL:
/// a child that died must not take this process with SIGPIPE.
bool SendAll(int socket, const void* bytes, size_t size) {
  const char* from = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = send(socket, from, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

/// Receives exactly `size` bytes, in the child, where nothing is waited for
/// but the next request; false at the parent's end.
bool ReceiveAll(int socket, void* bytes, size_t size) {
  char* to = static_cast<char*>(bytes);
  while (size > 0) {
    const ssize_t n = recv(socket, to, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    to += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

/// A message: its length, then its bytes; an answer has its mark first.
bool SendMessage(int socket, const std::string& text) {
  const uint64_t length = text.size();
  return SendAll(socket, &length, sizeof length) && SendAll(socket, text.data(), text.size());
}

[[noreturn]] void Serve(const std::function<std::string(const std::string&)>& answer, int socket,
                        int seconds) {
  EnterContainedReader();
  for (;;) {
    uint64_t length = 0;
    if (!ReceiveAll(socket, &length, sizeof length)) break;
    std::string request(length, '\0');
    if (!ReceiveAll(socket, request.data(), length)) break;
    LimitReaderProcessorTime(seconds);
    std::string reply;
    try {
      reply = AnswerMark + answer(request);
    } catch (const std::exception& error) {
      reply = RefusalMark + std::string(error.what());
    } catch (...) {
      reply = RefusalMark + std::string("the reader failed");
    }
    if (!SendMessage(socket, reply)) break;
  }
  std::_Exit(0);
}

}  // namespace

ContainedServer::ContainedServer(std::function<std::string(const std::string&)> answer, int seconds)
    : answer_(std::move(answer)), seconds_(seconds) {}

ContainedServer::~ContainedServer() { End(); }

bool ContainedServer::Start() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pair[0]);
    Serve(answer_, pair[1], seconds_);
  }
  close(pair[1]);
  if (child < 0) {
    close(pair[0]);
    return false;
  }
  child_ = child;
  socket_ = pair[0];
  return true;
}

void ContainedServer::End() {
  if (child_ < 0) return;
  close(socket_);
  kill(child_, SIGKILL);
  while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  socket_ = -1;
}

ContainedRead ContainedServer::Ask(const std::string& request) {
  ContainedRead outcome;
  outcome.end = ContainedRead::End::Crashed;
  if (child_ < 0 && !Start()) {
    outcome.text = std::string("the reader cannot start: ") + std::strerror(errno);
    return outcome;
  }
  // The stop signals are blocked but inside the wait, so that none slips in
  // between a look at them and the wait.
  sigset_t stops, unblocked;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &unblocked);
  const int signalsBefore = StopSignalReceived();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds_);
  bool overdue = false;
  bool stopped = false;
  // The answer's length, then its bytes: `wanted` of them go to `into`.
  uint64_t length = 0;
  std::string reply;
  char* into = reinterpret_cast<char*>(&length);
  size_t wanted = sizeof length;
  bool lengthRead = false;
  bool answered = false;
  if (SendMessage(socket_, request)) {
    for (;;) {
      if (StopSignalReceived() != signalsBefore) {
        stopped = true;
        break;
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        overdue = true;
        break;
      }
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec timeout = {static_cast<time_t>(nanoseconds / 1000000000),
                                static_cast<long>(nanoseconds % 1000000000)};
      pollfd wait = {socket_, POLLIN, 0};
      if (ppoll(&wait, 1, &timeout, &unblocked) <= 0) continue;
      const ssize_t got = recv(socket_, into, wanted, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the child has ended
      into += got;
      wanted -= static_cast<size_t>(got);
      if (wanted > 0) continue;
      if (lengthRead || length == 0) {
        answered = length > 0;
        break;
      }
      lengthRead = true;
      // The child is this program: the length it sent is that of its reply.
      reply.resize(length);
      into = reply.data();
      wanted = length;
    }
  }
  sigprocmask(SIG_SETMASK, &unblocked, nullptr);
  if (answered) {
    outcome.end = reply[0] == AnswerMark ? ContainedRead::End::Read : ContainedRead::End::Refused;
    outcome.text = std::move(reply);
    outcome.text.erase(0, 1);
    return outcome;
  }
  const pid_t child = child_;
  close(socket_);
  if (stopped || overdue) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  child_ = -1;
  socket_ = -1;
  if (stopped) {
    outcome.end = ContainedRead::End::Stopped;
    return outcome;
  }
  return ReaderEnding(overdue, status, seconds_);
}
