/*
 * Writes each double of a state as its index and the 64 bits of its value in hexadecimal.
 */
#include "store/state_file.h"

#include <cinttypes>
#include <cstring>

void WriteStateFile(std::FILE* stream, std::span<const double> state) {
  for (size_t j = 0; j < state.size(); ++j) {
    uint64_t bits;
    std::memcpy(&bits, &state[j], sizeof bits);
    std::fprintf(stream, "%d\t%016" PRIx64 "\n", static_cast<int>(j), bits);
  }
}
