#pragma once

#include <optional>
#include <string_view>

/// The arithmetic a chain steps in.
enum class Precision {
  /// x87 extended arithmetic with the model's rounding points, bit for bit:
  /// the window programs' arithmetic and the batch runner's default.
  Exact,
  /// The same model in double precision, the sites in vector registers.
  /// Its bits depend neither on the instruction set nor on the optimisation
  /// level; it agrees with Exact far inside the method's own error.
  Double,
};

/// The precision's name, as options and files spell it: "exact", "double".
const char* PrecisionName(Precision precision);
/// The precision of that name, if there is one.
std::optional<Precision> PrecisionNamed(std::string_view name);

/// The vector instructions the double path runs on. Each gives the same bits.
enum class VectorCode { Sse2, Avx2, Avx512 };

inline constexpr VectorCode AllVectorCodes[] = {VectorCode::Sse2, VectorCode::Avx2,
                                                VectorCode::Avx512};

/// "sse2", "avx2", "avx512".
const char* VectorCodeName(VectorCode code);
std::optional<VectorCode> VectorCodeNamed(std::string_view name);

/// Whether this processor (and its system) can run the code.
bool HasVectorCode(VectorCode code);
/// The widest code this processor can run.
VectorCode BestVectorCode();
