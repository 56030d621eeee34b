#pragma once

#include <string>
#include <string_view>

/// Writes the bytes as the whole of the file at path: under a temporary
/// name made new beside it (never one that stands there already, nor a
/// link's target), then renamed into place. A write that fails (a full
/// disk) leaves the file as it was and no temporary behind. Returns 0, or
/// the errno of the failure.
int WriteFileWhole(const std::string& path, std::string_view bytes);
