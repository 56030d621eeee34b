#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

/// An X server of the test's own (Xvfb) on a free display number, with a
/// connection of the test's own to it; stopped by its pid when the object
/// goes. The tests of real windows start one each.
class XvfbServer {
 public:
  /// Starts the PATH's Xvfb on the first display number from 90 without a lock file or
  /// socket, and waits until it accepts a connection, at most `limit` per
  /// start; a server that ends at once (the number was taken meanwhile) is
  /// tried again on the next number. Running() tells whether it worked.
  explicit XvfbServer(std::chrono::milliseconds limit = std::chrono::seconds(10));
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool Running() const { return connection_ != nullptr; }
  /// Why no server runs: the last attempt's outcome and Xvfb's own messages.
  const std::string& Failure() const { return failure_; }

  /// The display name, ":N".
  const std::string& Display() const { return display_; }
  xcb_connection_t* Connection() const { return connection_; }
  /// The environment entries that put a Qt program's windows on this server.
  std::vector<std::string> ClientEnvironment() const {
    return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"};
  }

 private:
  bool Start(int number, std::chrono::milliseconds limit);
  void Stop();

  std::string program_;  // Xvfb as the PATH finds it
  std::string display_;
  std::string failure_;
  std::unique_ptr<ChildProcess> server_;
  xcb_connection_t* connection_ = nullptr;
};
