#include "core/float_env.h"

#include <fenv.h>
#include <fpu_control.h>

#include <cstdio>

namespace {

std::string Describe(const std::string& fault, double t) {
  char text[160];
  std::snprintf(text, sizeof text, "floating-point fault: %s at t = %.17g", fault.c_str(), t);
  return text;
}

}  // namespace

FloatingPointFault::FloatingPointFault(const std::string& fault, double t)
    : std::runtime_error(Describe(fault, t)), fault_(fault), t_(t) {}

void UseExtendedPrecision() {
  fpu_control_t word;
  _FPU_GETCW(word);
  word = static_cast<fpu_control_t>((word & ~_FPU_EXTENDED) | _FPU_EXTENDED);
  word = static_cast<fpu_control_t>((word & ~_FPU_RC_ZERO) | _FPU_RC_NEAREST);
  _FPU_SETCW(word);
}

void ClearFloatingPointFaults() { feclearexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }

void ThrowOnFloatingPointFault(double t) {
  const int raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (raised == 0) return;
  // An overflow or a division by zero makes an infinity, which then often
  // makes an invalid operation too within the same step: name the cause.
  if (raised & FE_OVERFLOW) throw FloatingPointFault("overflow", t);
  if (raised & FE_DIVBYZERO) throw FloatingPointFault("division by zero", t);
  throw FloatingPointFault("invalid operation", t);
}
