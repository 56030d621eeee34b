#include "core/chain.h"

#include <algorithm>
#include <stdexcept>
#include <string>

Chain::Chain(const ModelParamsRecord& params, Precision precision)
    : ModelParams(params), precision(precision), vectorCode(BestVectorCode()) {
  if (params.N < 2 || params.N > MaxSites) {
    throw std::invalid_argument("a chain has 2 to " + std::to_string(MaxSites) + " sites, not " +
                                std::to_string(params.N));
  }
  const size_t sites = static_cast<size_t>(params.N);
  for (std::vector<double>& slot : ChainState.stateTable) slot.assign(4 * sites, 0.0);
  ChainState.stageIncrement.assign(4 * sites, 0.0);
  for (std::vector<double>& column : ChainState.stageK) column.assign(4 * sites, 0.0);
  etaII.assign(sites, 0.0);
  tilt.assign(sites, 0.0);
  Bi2.assign(sites, 0.0);
  if (precision == Precision::Double) doubleWork.Allocate(params.N, params.ends == PeriodicEnds);
  ComputeSiteTilts(*this);
}

double TiltOf(const ModelParamsRecord& params, int32_t site) {
  const int32_t offset = site - params.N / 2;
  return static_cast<double>(static_cast<long double>(params.delta) *
                             static_cast<long double>(offset));
}

void ComputeSiteTilts(Chain& chain) {
  for (int32_t n = 0; n < chain.Sites(); ++n) chain.tilt[n] = TiltOf(chain.ModelParams, n);
}

void CommitStep(Chain& chain) {
  ++chain.stepCount;
  if (chain.precision == Precision::Double) {
    // The set that received the new state becomes the current one.
    DoubleWorkRecord& work = chain.doubleWork;
    work.currentSet = work.SetAfter(work.currentSet, 2);
    return;
  }
  std::vector<double>* slots = chain.ChainState.stateTable.data();
  std::copy(slots[NextSlot].begin(), slots[NextSlot].end(), slots[CurrentSlot].begin());
}

void UseVectorCode(Chain& chain, VectorCode code) {
  if (!HasVectorCode(code)) {
    throw std::invalid_argument(std::string("this processor cannot run ") + VectorCodeName(code) +
                                " code");
  }
  chain.vectorCode = code;
}
