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

void ClearFloatingPointFaults() {
  // The C library's feclearexcept stores and reloads the whole x87
  // environment, which costs more than a step of a small double chain
  // (Python's step(1) clears the flags at every call). fnclex clears the x87
  // flags at once; the SSE status word is written only if it holds a fault.
  __asm__ volatile("fnclex");
  unsigned int status = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(status));
  constexpr unsigned int SseFaults = 0x1 | 0x4 | 0x8;  // invalid, division by zero, overflow
  if ((status & SseFaults) == 0) return;
  status &= ~SseFaults;
  __asm__ volatile("ldmxcsr %0" : : "m"(status));
}

void ThrowOnFloatingPointFault(double t) {
  const int raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  if (raised == 0) return;
  // An overflow or a division by zero makes an infinity, which then often
  // makes an invalid operation too within the same step: name the cause.
  if (raised & FE_OVERFLOW) throw FloatingPointFault("overflow", t);
  if (raised & FE_DIVBYZERO) throw FloatingPointFault("division by zero", t);
  throw FloatingPointFault("invalid operation", t);
}
