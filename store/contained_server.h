#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "core/stop_token.h"
#include "process/subprocess.h"
#include "store/contained_read.h"

/// A contained reader that stays (see store/contained_read.h): one forked
/// child, limited as those readers are, that answers requests one at a time
/// for as long as it lives, so that reads asked for one by one (a row when
/// a slider moves) pay for no fork each and keep the file open between
/// them. Its crash or its hang on one request ends the child, never this
/// process; the next Ask starts a new child.
class ContainedServer {
 public:
  /// The child hands each request to answer() and sends back what it
  /// returns; what it throws is the request's refusal. Nothing runs before
  /// the first Ask.
  ContainedServer(std::function<std::string(const std::string& request)> answer, int seconds,
                  const StopToken& stop);
  ~ContainedServer();
  ContainedServer(const ContainedServer&) = delete;
  ContainedServer& operator=(const ContainedServer&) = delete;

  /// Sends the request and waits for its answer as ReadContained waits for
  /// its reader: Read with the answer, Refused with the error, Crashed when
  /// the child died or took longer than `seconds` (it is then ended),
  /// Stopped when the token's stop is requested.
  ContainedRead Ask(const std::string& request);

 private:
  bool Start();
  void End();

  std::function<std::string(const std::string&)> answer_;
  int seconds_;
  const StopToken& stop_;
  Subprocess child_;
  int socket_ = -1;  // this side of the pair; the child has the other
};
