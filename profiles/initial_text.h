#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/initial_condition.h"

/// Throws UsageError "--initial TEXT: WHY", as every refusal of --initial
/// reads.
[[noreturn]] void RefuseInitial(std::string_view text, const std::string& why);

/// Parses the forms of --initial that are wholly in their text:
/// StaggeredPhase, FlatReal, site:K and gaussian:CENTER:WIDTH:K0. Returns
/// nothing for state:FILE (FILE not empty), which the caller reads. Throws
/// UsageError (through RefuseInitial) for a K that is not a whole number, a
/// Gaussian without its three numbers or with one that is not a number, and
/// for any other text. The ranges that depend on the chain (K, WIDTH > 0,
/// finite numbers) are checked against it by RefusalOf.
///
/// Reads no file: the Python module parses its initial= strings with it.
std::optional<InitialCondition> ParseInitialText(std::string_view text);

/// The file of a state:FILE text that ParseInitialText left to its caller.
std::string_view InitialStatePath(std::string_view text);
