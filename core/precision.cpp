/*
 * Maps precisions and vector codes to and from their option names by exact, case-sensitive
 * comparison, and asks the processor at run time which vector codes it can run.
 */
#include "core/precision.h"

const char* PrecisionName(Precision precision) {
  // Any value other than Double is named exact.
  return precision == Precision::Double ? "double" : "exact";
}

std::optional<Precision> PrecisionNamed(std::string_view name) {
  if (name == "exact") return Precision::Exact;
  if (name == "double") return Precision::Double;
  return std::nullopt;
}

const char* VectorCodeName(VectorCode code) {
  switch (code) {
    case VectorCode::Sse2:
      return "sse2";
    case VectorCode::Avx2:
      return "avx2";
    case VectorCode::Avx512:
      return "avx512";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::optional<VectorCode> VectorCodeNamed(std::string_view name) {
  for (VectorCode code : AllVectorCodes) {
    if (name == VectorCodeName(code)) return code;
  }
  return std::nullopt;
}

bool HasVectorCode(VectorCode code) {
  // The run-time library's processor model also checks that the system
  // saves the wider registers.
  switch (code) {
    case VectorCode::Sse2:
      return true;  // every x86-64 processor
    case VectorCode::Avx2:
      return __builtin_cpu_supports("avx2") != 0;
    case VectorCode::Avx512:
      return __builtin_cpu_supports("avx512f") != 0;
  }
  return false;
}

VectorCode BestVectorCode() {
  // Tried widest first, so Sse2, which HasVectorCode always accepts, is the fallback.
  if (HasVectorCode(VectorCode::Avx512)) return VectorCode::Avx512;
  if (HasVectorCode(VectorCode::Avx2)) return VectorCode::Avx2;
  return VectorCode::Sse2;
}
