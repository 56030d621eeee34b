#pragma once

#include <cstdio>
#include <span>

/// Writes a state laid out as one slot, one line per equation index: the
/// index, a tab and the 16 hex digits of the double's bits.
void WriteStateFile(std::FILE* stream, std::span<const double> state);
