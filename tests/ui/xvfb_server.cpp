/*
 * Finds Xvfb on the PATH, starts it on a free display number and connects to it. Start makes one
 * attempt and Stop ends the child process. The destructor closes the test's connection before
 * stopping the server.
 */
#include "tests/ui/xvfb_server.h"

#include <signal.h>

#include "tests/support/missing_component.h"
#include "tests/support/wait_until.h"

XvfbServer::XvfbServer(std::chrono::milliseconds limit) : program_(FindOnPath("Xvfb")) {
  if (program_.empty()) {
    failure_ = "Xvfb is not on the PATH (Debian package xvfb)";
    return;
  }
  int starts = 0;
  // Display numbers 90 to 199 are scanned. A number whose lock file or socket exists is skipped
  // without counting as a start, and at most five starts are made; if 90 and 91 are taken, the
  // first start is at 92.
  for (int number = 90; number < 200 && starts < 5 && !Running(); ++number) {
    const std::string name = std::to_string(number);
    if (FileExists("/tmp/.X" + name + "-lock") || FileExists("/tmp/.X11-unix/X" + name)) continue;
    ++starts;
    // The process of a failed start is ended before the next number is tried.
    if (!Start(number, limit)) Stop();
  }
}

XvfbServer::~XvfbServer() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
  Stop();
}

bool XvfbServer::Start(int number, std::chrono::milliseconds limit) {
  display_ = std::string(":").append(std::to_string(number));
  server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      program_, display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
  const bool ready = WaitUntil(
      [&] {
        if (server_->Poll()) return true;  // ended: no use waiting
        // xcb_connect returns a connection object even when it fails, so a failed attempt must
        // still be disconnected.
        xcb_connection_t* attempt = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(attempt) == 0) {
          connection_ = attempt;
          return true;
        }
        xcb_disconnect(attempt);
        return false;
      },
      limit, std::chrono::milliseconds(50));
  // Success is judged by the connection, not by WaitUntil's result, because a server that ended
  // also makes the wait return true.
  if (connection_ != nullptr) return true;
  failure_ = "Xvfb " + display_ +
             (ready ? " ended with status " + std::to_string(*server_->Poll())
                    : " accepted no connection within " + std::to_string(limit.count()) + " ms") +
             ": " + server_->Stderr();
  return false;
}

void XvfbServer::Stop() {
  if (!server_) return;
  // After SIGTERM, this waits up to 5 s for the server to end before dropping it.
  server_->Signal(SIGTERM);
  server_->WaitFor(std::chrono::seconds(5));
  server_.reset();
}
