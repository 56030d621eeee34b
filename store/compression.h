#pragma once

#include <cstdint>
#include <string>

/// How the row datasets of a data file are stored: the deflate level 1 to 9
/// after a byte shuffle (the bytes of like significance together, which
/// deflate finds alike from row to row), or 0 for as they are. Lossless
/// either way; HDF5 and h5py read both without being told.
inline constexpr int32_t NoCompression = 0;
inline constexpr int32_t DefaultCompression = 1;
inline constexpr int32_t MaxCompression = 9;

/// The level `--compress` names: "none" or a level 1 to 9. Throws UsageError.
int32_t ParseCompression(const std::string& text);
