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

ContainedServer::ContainedServer(std::function<std::string(const std::string&)> answer, int seconds,
                                 const StopToken& stop)
    : answer_(std::move(answer)), seconds_(seconds), stop_(stop) {}

ContainedServer::~ContainedServer() { End(); }

bool ContainedServer::Start() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  ChildSetup setup = ContainedReaderSetup();
  setup.closed = {pair[0]};
  const int theirs = pair[1];
  child_ = Subprocess::Fork([&]() -> int { Serve(answer_, theirs, seconds_); }, setup);
  close(pair[1]);
  if (!child_.Started()) {
    close(pair[0]);
    errno = child_.StartError();
    return false;
  }
  socket_ = pair[0];
  return true;
}

void ContainedServer::End() {
  if (!child_.Started()) return;
  close(socket_);
  socket_ = -1;
  if (child_.Running()) child_.Signal(SIGKILL);
  child_.Wait();
  child_ = Subprocess();
}

ContainedRead ContainedServer::Ask(const std::string& request) {
  ContainedRead outcome;
  outcome.end = ContainedRead::End::Crashed;
  if (!child_.Started() && !Start()) {
    outcome.text = std::string("the reader cannot start: ") + std::strerror(errno);
    return outcome;
  }
  // The token is looked at a tenth of a second apart at most: a stop from
  // a signal handler or another thread is seen that soon.
  constexpr auto StopLook = std::chrono::milliseconds(100);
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
      if (stop_.Requested()) {
        stopped = true;
        break;
      }
      const auto left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) {
        overdue = true;
        break;
      }
      const auto slice = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::min<Clock::duration>(left, StopLook));
      pollfd wait = {socket_, POLLIN, 0};
      if (poll(&wait, 1, static_cast<int>(slice.count()) + 1) <= 0) continue;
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
  if (answered) {
    outcome.end = reply[0] == AnswerMark ? ContainedRead::End::Read : ContainedRead::End::Refused;
    outcome.text = std::move(reply);
    outcome.text.erase(0, 1);
    return outcome;
  }
  close(socket_);
  socket_ = -1;
  if ((stopped || overdue) && child_.Running()) child_.Signal(SIGKILL);
  const ChildEnd end = child_.Wait();
  child_ = Subprocess();
  if (stopped) {
    outcome.end = ContainedRead::End::Stopped;
    return outcome;
  }
  return ReaderEnding(overdue, end, seconds_);
}
