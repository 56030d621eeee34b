#pragma once

#include <cstdio>

/// Writes slot 0 of the chain state, one line per equation index: the index,
/// a tab and the 16 hex digits of the double's bits.
void WriteStateFile(std::FILE* stream);
