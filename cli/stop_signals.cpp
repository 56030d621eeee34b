#include "cli/stop_signals.h"

#include <csignal>

#include "run/run_loop.h"

namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received = 0;

extern "C" void OnStopSignal(int signal) {
  received = signal;
  stopRequested = 1;
}

}  // namespace

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  // Writes to the files go on where the signal found them; a wait for the
  // picture program is woken by the signal all the same (poll is never
  // restarted).
  action.sa_flags = SA_RESTART;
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

int StopSignalReceived() { return received; }

int StopSignalStatus() { return 128 + received; }
