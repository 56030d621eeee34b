#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process/subprocess.h"
#include "sweep/sweep_run.h"

/// What a worker sends back when a point has ended.
struct PointReport {
  int64_t point = 0;
  int32_t status = 0;  // the run's exit status, as PointRun gives it
};

/// A worker process of a sweep: a copy of this process that runs the points
/// it is sent one after another, each with its standard error in the
/// point's log beside its file, and reports each one's end. A worker
/// stops its point as a stopped run when a stop signal comes, reports it,
/// and ends; it ends, too, when the sweep sends no more points or dies.
class SweepWorker {
 public:
  /// Starts one. closed: descriptors of the sweep's that it must not keep
  /// (the other workers' pipes, the claims), so that a worker's pipes end
  /// with it alone. Not Started() if it cannot be.
  SweepWorker(const PointRun& run, const std::string& folder, const std::vector<int>& closed);
  ~SweepWorker();
  SweepWorker(const SweepWorker&) = delete;
  SweepWorker& operator=(const SweepWorker&) = delete;

  bool Started() const { return process_.Started(); }
  int StartError() const { return process_.StartError(); }

  /// Sends a point; false if the worker is gone.
  bool Send(int64_t point, bool continued);
  /// The descriptor the worker's reports arrive on, to wait for.
  int Reports() const { return reports_; }
  /// Reads one report; nullopt when the worker has ended (its pipe closed).
  std::optional<PointReport> Read();
  /// Sends no more points: the worker ends after the one it runs.
  void Dismiss();
  void Signal(int signal) const { process_.Signal(signal); }
  /// Waits for the worker's end.
  ChildEnd Wait() { return process_.Wait(); }
  /// The sweep's ends of the worker's pipes.
  std::vector<int> Descriptors() const { return {orders_, reports_}; }

 private:
  int orders_ = -1;   // the sweep's end of the points sent
  int reports_ = -1;  // the sweep's end of the reports
  Subprocess process_;
};
