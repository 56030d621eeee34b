#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/stop_token.h"
#include "process/subprocess.h"

/// Reading a file the HDF5 library may still choke on. The layout checks
/// hold every size to N, the rows and a budget, but damage in the file's
/// own structure (a flipped byte in an index or a heap) can crash the
/// library or send it into a loop it never leaves. Such a read runs in a
/// forked child under an address-space limit and a deadline; its crash or
/// its hang ends the child, never this process, and is named.

/// How a contained read ended.
struct ContainedRead {
  enum class End { Read, Refused, Crashed, Stopped };
  End end = End::Read;
  /// Read: what the reader reported. Refused: its error. Crashed: how the
  /// reader died or that it ran out of time.
  std::string text;
};

/// The process's address space now, from /proc/self/statm; 0 if unknown.
uint64_t AddressSpaceInUse();

/// The seconds a contained read may take: CHAINSIM_READ_SECONDS (a whole
/// number from 1 to 86400) if set, else `otherwise`.
int ReadSecondsFromEnvironment(int otherwise);

/// What a reader of another shape (store/contained_server.h) shares with
/// these. How its child starts: its standard error to /dev/null, its
/// standard input this process's, ending with this process.
ChildSetup ContainedReaderSetup();
/// In the forked child, before it reads: takes the stop signals as they
/// come and limits its address space to what it holds plus what the
/// checks let a read take.
void EnterContainedReader();
/// In the child: `seconds` more of processor time from now, then SIGXCPU.
void LimitReaderProcessorTime(int seconds);
/// How a reader ended that did not answer: overdue, or as `end` says.
ContainedRead ReaderEnding(bool overdue, const ChildEnd& end, int seconds);

/// Runs read() in a forked child and returns what it returned; an
/// exception it throws ends it as Refused with the exception's message.
/// The child may take `seconds` of wall-clock time. A stop requested of
/// the token ends the child at once: Stopped. A stop signal wakes the wait
/// for the child at once, a stop asked from another thread within a tenth
/// of a second.
ContainedRead ReadContained(const std::function<std::string()>& read, int seconds,
                            const StopToken& stop);

/// Runs read(0) ... read(count - 1) in forked children as ReadContained
/// runs one read, and hands each outcome to done(item, outcome) in order.
/// A child goes on from item to item, so that thousands of small reads do
/// not each pay for a fork; each item has its own `seconds` and processor
/// limit. A child that crashes or overruns on an item ends that item as
/// Crashed, and a new child takes up the next. A stop ends the item being
/// read as Stopped, and no item after it is read.
void ReadEachContained(int64_t count, const std::function<std::string(int64_t)>& read, int seconds,
                       const std::function<void(int64_t, const ContainedRead&)>& done,
                       const StopToken& stop);

/// The same with `readers` readers side by side, each on its own share of
/// the items, so that each processor reads; done is then called from that
/// many threads at once, for different items. What done throws ends the
/// reading, and is thrown again here.
void ReadEachContained(int64_t count, const std::function<std::string(int64_t)>& read, int seconds,
                       const std::function<void(int64_t, const ContainedRead&)>& done, int readers,
                       const StopToken& stop);
