#pragma once

#include <atomic>
#include <thread>

#include "cli/batch_run.h"
#include "core/stop_token.h"
#include "viewer/run_watcher.h"

/// A run of the batch runner on a thread of its own, with its files, its
/// summary line and its exit status, watched by a RunWatcher. Stopping it
/// (or destroying it) ends the run at its next refresh, its files complete.
class LiveRun {
 public:
  /// The request as the command line formed it; the run starts at once, at
  /// this pace (simulated time a second; 0: as fast as it can).
  explicit LiveRun(BatchRequest request, double pace = 0.0);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  RunWatcher& Watcher() { return watcher_; }
  const BatchRequest& Request() const { return request_; }
  void Stop();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  /// Waits for the run's end; its exit status as the batch runner gives it.
  int Wait();

 private:
  StopToken stop_;
  RunWatcher watcher_;
  BatchRequest request_;
  std::atomic<bool> finished_{false};
  int status_ = 0;
  std::thread thread_;
};
