#include "run/stop_signals.h"

#include <csignal>

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The process's one flag a signal handler sets; lock-free, so the handler may.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) { received.store(signal, std::memory_order_relaxed); }

}  // namespace

void CatchStopSignals(InterruptedCalls calls) {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  // With Restart, a wait for the picture program is woken by the signal all
  // the same: poll is never restarted.
  action.sa_flags = calls == InterruptedCalls::Restart ? SA_RESTART : 0;
  sigemptyset(&action.sa_mask);
  for (int signal : StopSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : StopSignals) sigaction(signal, &action, nullptr);
  // A sweep starts its points with these blocked: one that came before the
  // handlers were in place is taken now.
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : StopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

void ForgetStopSignals() { received.store(0, std::memory_order_relaxed); }

const std::atomic<int>& StopSignalFlag() { return received; }

int StopSignalReceived() { return received.load(std::memory_order_relaxed); }

int StopSignalStatus() { return 128 + StopSignalReceived(); }

int StoppedStatus(const StopToken& stop) {
  return 128 + (stop.Signal() != 0 ? stop.Signal() : SIGTERM);
}
