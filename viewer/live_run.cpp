#include "viewer/live_run.h"

#include "run/stop_signals.h"

LiveRun::LiveRun(BatchRequest request, double pace)
    : stop_(StopSignalFlag()), watcher_(stop_), request_(std::move(request)) {
  watcher_.SetPace(pace);
  request_.watcher = &watcher_;
  request_.stop = &stop_;
  thread_ = std::thread([this] {
    status_ = ExecuteBatchRun(request_);
    finished_.store(true, std::memory_order_release);
  });
}

LiveRun::~LiveRun() {
  Stop();
  Wait();
}

void LiveRun::Stop() {
  stop_.Request();
  watcher_.WakeUp();
}

int LiveRun::Wait() {
  if (thread_.joinable()) thread_.join();
  return status_;
}
