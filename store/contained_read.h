#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

/// Runs read() in a forked child and returns what it returned; an
/// exception it throws ends it as Refused with the exception's message.
/// The child may take `seconds` of wall-clock time. A stop signal caught
/// by this process (StopSignalReceived) ends the child at once: Stopped.
ContainedRead ReadContained(const std::function<std::string()>& read, int seconds);
