#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "core/stop_token.h"
#include "service/run_outcome.h"
#include "service/run_request.h"
#include "viewer/run_watcher.h"

/// A run of the run service on a thread of its own, with its files,
/// watched by a RunWatcher. Stopping it (or destroying it) ends the run at
/// its next refresh, its files complete.
class LiveRun {
 public:
  /// The request as the command line formed it; the run starts at once, at
  /// this pace (simulated time a second; 0: as fast as it can).
  explicit LiveRun(RunRequest request, double pace = 0.0);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  RunWatcher& Watcher() { return watcher_; }
  const RunRequest& Request() const { return request_; }
  void Stop();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  /// Waits for the run's end; how it ended.
  const RunOutcome& Wait();
  /// How the status line names the end of a Finished run: completed,
  /// stopped, cut-off, or failed with its reason.
  std::string EndWords() const;

 private:
  StopToken stop_;
  RunWatcher watcher_;
  RunRequest request_;
  std::atomic<bool> finished_{false};
  RunOutcome outcome_;
  std::thread thread_;
};
