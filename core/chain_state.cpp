/*
 * Commits a step by copying the next slot's 4N rows over the current slot.
 */
#include "core/chain_state.h"

#include <algorithm>

ChainStateRecord ChainState;

void CommitStep() {
  const int32_t rows = 4 * ModelParams.N;
  std::copy_n(ChainState.stateTable[NextSlot], rows, ChainState.stateTable[CurrentSlot]);
}
