#pragma once

#include <cstdint>
#include <string>

/// How the row datasets of a data file are stored: the deflate level 1 to 9
/// after a byte shuffle (the bytes of like significance together, which
/// deflate finds alike from row to row), or 0 for as they are. Lossless
/// either way; HDF5 and h5py read both without being told.
inline constexpr int32_t NoCompression = 0;
/// Off by default: a run killed while HDF5 rewrites a deflated chunk in
/// place can leave that chunk unreadable, flushed rows and all, where an
/// uncompressed chunk only ever gets the same bytes again.
inline constexpr int32_t DefaultCompression = NoCompression;
inline constexpr int32_t MaxCompression = 9;

/// The level `--compress` names: "none" or a level 1 to 9. Throws UsageError.
int32_t ParseCompression(const std::string& text);
/// The name ParseCompression reads back as level.
std::string CompressionName(int32_t level);
