#pragma once

#include <chrono>
#include <thread>

/// Checks `condition` every `interval` until it holds or `limit` has passed;
/// true if it held. A test that waits for something another process does
/// waits with this and fails, naming what did not happen, when it is false:
///
///   ASSERT_TRUE(WaitUntil([&] { return ...; }, 60s)) << "no records in " << path;
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit,
               std::chrono::milliseconds interval = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}
