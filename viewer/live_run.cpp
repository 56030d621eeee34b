/*
 * ExecuteRun runs on a thread started in the constructor, with the request pointing at this
 * object's watcher and stop token, so the object must stay in place while the thread lives. The
 * destructor stops the run and joins the thread.
 */
#include "viewer/live_run.h"

#include "service/run_service.h"

LiveRun::LiveRun(RunRequest request, double pace) : watcher_(stop_), request_(std::move(request)) {
  watcher_.SetPace(pace);
  request_.watcher = &watcher_;
  request_.stop = &stop_;
  thread_ = std::thread([this] {
    outcome_ = ExecuteRun(request_);
    // The release store follows the write of outcome_, so a true from Finished makes outcome_
    // readable.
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

const RunOutcome& LiveRun::Wait() {
  if (thread_.joinable()) thread_.join();
  return outcome_;
}

std::string LiveRun::EndWords() const {
  if (outcome_.end != RunEnd::Failed) return outcome_.EndWord();
  return std::string(outcome_.EndWord()) + ": " + outcome_.error;
}
