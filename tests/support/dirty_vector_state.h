#pragma once

/// Leaves the upper halves of the AVX registers in use, as vectorised library
/// code may; only where the processor has AVX.
inline void DirtyUpperVectorHalves() {
  __asm__ volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
}
