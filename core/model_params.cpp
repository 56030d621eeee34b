/*
 * Fills the derived fields; Nt truncates Max_t / h taken in long double, so 10000 / 0.01 gives
 * 999999.
 */
#include "core/model_params.h"

void DeriveModelParams(ModelParamsRecord& params) {
  params.kappaW2 = params.wSquared * params.kappa;
  params.Nt = ComputeNt(params.Max_t, params.h);
}

long double StepRatio(int32_t maxT, double h) {
  return static_cast<long double>(maxT) / static_cast<long double>(h);
}

int32_t ComputeNt(int32_t maxT, double h) { return static_cast<int32_t>(StepRatio(maxT, h)); }
