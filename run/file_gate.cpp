/*
 * At each refresh, polls every 10 ms for the gate file until it exists or a stop is requested.
 */
#include "run/file_gate.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

void FileGate::Refresh(const Chain&, const RefreshView&) {
  using namespace std::chrono_literals;
  struct stat found;
  while (!open_ && !stop_.Requested()) {
    open_ = stat(path_.c_str(), &found) == 0;
    if (!open_) std::this_thread::sleep_for(10ms);
  }
}
