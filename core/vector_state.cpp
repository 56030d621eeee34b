#include "core/vector_state.h"

#include <cpuid.h>

#include <cstdint>

namespace {

// Bit 2 of XCR0 and of XINUSE: the upper 128 bits of YMM0-15.
constexpr uint32_t YmmUpperHalves = 1u << 2;

// "avx" also means that the system saves the AVX registers, without which
// vzeroupper would fault. The run-time library fills the processor model it
// reads before main; a test of one bit in it costs about a load.
bool HasAvx() { return __builtin_cpu_supports("avx") != 0; }

uint32_t ReadExtendedControl(uint32_t index) {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
  return low;
}

}  // namespace

void ClearUpperVectorHalves() {
  // The compiler uses no vector register across this call, and vzeroupper
  // keeps the lower 128 bits of every register.
  if (HasAvx()) __asm__ volatile("vzeroupper");
}

bool CanReadVectorStateInUse() {
  if (!HasAvx()) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // Leaf 0xD, sub-leaf 1, EAX bit 2: XGETBV with ECX = 1 reads XINUSE.
  if (__get_cpuid_count(0xD, 1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (eax & (1u << 2)) != 0;
}

bool UpperVectorHalvesInUse() { return (ReadExtendedControl(1) & YmmUpperHalves) != 0; }
