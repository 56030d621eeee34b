/*
 * Builds the text table of `chainsim profiles`. It has a header row, one row per model parameter
 * and a last row for the initial scheme, with one column for each profile in AllProfiles order.
 * The fixed words for each parameter come from the local Words table, looked up by name. Values
 * come from each profile's model parameters, and the two enumerated integers are shown by name.
 * Column widths are counted in terminal characters so the multibyte symbols line up, and every
 * column but the last is padded to its widest cell plus two spaces.
 */
#include "cli/profile_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/parameter_table.h"
#include "profiles/program_profile.h"
#include "profiles/shortest_text.h"

namespace {

/// What the window calls a parameter, and what it is. The window's caption
/// prints omega, the square root of wSquared, and omega' for wPrime.
struct ParameterWords {
  std::string_view name;
  std::string_view symbol;
  std::string_view meaning;
};

// Searched linearly by WordsOf. An empty symbol means the caption shows no symbol for that
// parameter.
constexpr ParameterWords Words[] = {
    {"N", "N", "number of sites"},
    {"eta", "η", "hopping between neighbouring sites"},
    {"kappa", "κ", "coupling of the charge to the displacements"},
    {"wSquared", "ω²", "squared frequency of the oscillators (window: ω)"},
    {"kappaW2", "", "kappa · wSquared, derived"},
    {"wPrime", "ω'", "damping of the oscillators"},
    {"delta", "", "tilt: site energy delta · (n − N div 2)"},
    {"etaII0", "", "uniform site energy"},
    {"h", "", "time step"},
    {"Max_t", "Max t", "end time of a run"},
    {"Nt", "", "Max_t / h truncated, derived; a run makes Nt − 1 steps"},
    {"refreshEvery", "", "K: refreshes at steps 0, 2K, 3K, ..."},
    {"disorder", "", "W: site energies etaII0 + uniform in [−W/2, W/2)"},
    {"seed", "", "seed of the disorder and the bath's noise"},
    {"ends", "", "free, or periodic (a ring; double only)"},
    {"temperature", "", "T of the bath on the oscillators (double only)"},
    {"bathScheme", "", "second-order, or first-order (files that hold it)"},
};

std::string_view WordsOf(std::string_view name, bool symbol) {
  for (const ParameterWords& words : Words) {
    if (words.name == name) return symbol ? words.symbol : words.meaning;
  }
  // A parameter missing from Words gets empty symbol and meaning cells rather than an error.
  return "";
}

/// Characters as a terminal shows them, not bytes.
size_t Width(std::string_view text) {
  size_t width = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "ω²" is four
  // bytes but has width 2.
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return width;
}

std::string Padded(std::string_view text, size_t width) {
  std::string padded(text);
  // Never truncates: text wider than width is returned unpadded.
  padded.append(width > Width(text) ? width - Width(text) : 0, ' ');
  return padded;
}

}  // namespace

std::string ProfileTable() {
  std::vector<std::vector<std::string>> rows = {{"parameter", "window", "what it is"}};
  // The header gets one more column per profile. Every data row below walks AllProfiles in the
  // same order, so the cells stay under their headers.
  for (const ProgramProfile* profile : AllProfiles()) rows[0].emplace_back(profile->name);
  for (const ParameterSpec& parameter : ModelParameters()) {
    std::vector<std::string>& row = rows.emplace_back();
    row = {parameter.name, std::string(WordsOf(parameter.name, true)),
           std::string(WordsOf(parameter.name, false))};
    for (const ProgramProfile* profile : AllProfiles()) {
      const double value = parameter.ValueIn(ModelParamsOf(*profile));
      // Member-pointer comparison picks out the two integer parameters that hold an enumeration,
      // and these are printed by name instead of by number.
      if (parameter.integer == &ModelParamsRecord::ends) {
        row.emplace_back(EndsName(static_cast<int32_t>(value)));
      } else if (parameter.integer == &ModelParamsRecord::bathScheme) {
        row.emplace_back(BathSchemeName(static_cast<int32_t>(value)));
      } else {
        // ValueIn yields a double. Integer parameters are cast back and printed as whole numbers;
        // the others are printed as the shortest text that reads back as the same double.
        row.push_back(parameter.IsInteger() ? std::to_string(static_cast<int64_t>(value))
                                            : ShortestText(value));
      }
    }
  }
  std::vector<std::string>& scheme = rows.emplace_back();
  scheme = {InitialSchemeParameter, "", "initial amplitudes"};
  for (const ProgramProfile* profile : AllProfiles()) {
    scheme.emplace_back(SchemeName(profile->initialScheme));
  }

  // Sized from the header row. Every row holds three cells plus one per profile, so widths[i] is
  // always in range.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  std::string table;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      // The last column is left unpadded so lines carry no trailing spaces. For example, a widest
      // cell of 9 characters makes that column 11 wide.
      line += i + 1 == row.size() ? row[i] : Padded(row[i], widths[i] + 2);
    }
    table += line + "\n";
  }
  return table;
}
