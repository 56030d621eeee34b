#include "core/model_params.h"

ModelParamsRecord ModelParams;

long double StepRatio(int32_t maxT, double h) {
  return static_cast<long double>(maxT) / static_cast<long double>(h);
}

int32_t ComputeNt(int32_t maxT, double h) { return static_cast<int32_t>(StepRatio(maxT, h)); }
