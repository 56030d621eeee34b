/*
 * Writes the current slot of the chain state as exact bit patterns, four doubles per site.
 */
#include "cli/state_file.h"

#include <cinttypes>
#include <cstring>

#include "core/chain_state.h"

void WriteStateFile(std::FILE* stream) {
  const double* current = ChainState.stateTable[CurrentSlot];
  for (int32_t j = 0; j < 4 * ModelParams.N; ++j) {
    uint64_t bits;
    // memcpy copies the double's bits into an integer, so the hex keeps every bit, including
    // signed zeros.
    std::memcpy(&bits, &current[j], sizeof bits);
    std::fprintf(stream, "%d\t%016" PRIx64 "\n", j, bits);
  }
}
