/*
 * Turns the text of --initial into an InitialCondition: a scheme name first, otherwise the word
 * before the first colon chooses site, gaussian or state. Every refusal goes through
 * RefuseInitial, so all of them throw the same UsageError form.
 */
#include "profiles/initial_text.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "profiles/run_settings.h"

namespace {

constexpr std::string_view StatePrefix = "state:";

// The whole part must be a number: "1.5x" and "" are both refused, naming the part in quotes.
double Number(std::string_view text, std::string_view part) {
  double value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
    std::string why(part);
    why.insert(why.begin(), '\'');
    RefuseInitial(text, why + "' is not a number");
  }
  return value;
}

}  // namespace

void RefuseInitial(std::string_view text, const std::string& why) {
  throw UsageError("--initial " + std::string(text) + ": " + why);
}

std::optional<InitialCondition> ParseInitialText(std::string_view text) {
  InitialCondition c;
  if (const std::optional<InitialScheme> scheme = SchemeNamed(text)) {
    c.kind = InitialCondition::Kind::Scheme;
    c.scheme = *scheme;
    return c;
  }
  // Without a colon the whole text is the kind and rest is empty, so "site" alone falls through to
  // the refusal.
  const size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  if (kind == "site" && colon != std::string_view::npos) {
    int32_t site = 0;
    // A value outside int32_t gives result_out_of_range and is refused like any other bad K.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), site);
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) {
      RefuseInitial(text, "K must be a whole number");
    }
    c.kind = InitialCondition::Kind::Site;
    c.site = site;
    return c;
  }
  if (kind == "gaussian" && colon != std::string_view::npos) {
    std::vector<std::string_view> parts;
    // Splits at every colon, so "gaussian:1:2" gives two parts and "gaussian:1:2:3:4" four, and
    // both are refused.
    for (size_t start = 0;;) {
      const size_t end = rest.find(':', start);
      parts.push_back(rest.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (parts.size() != 3) RefuseInitial(text, "expected gaussian:CENTER:WIDTH:K0");
    c.kind = InitialCondition::Kind::Gaussian;
    c.center = Number(text, parts[0]);
    c.width = Number(text, parts[1]);
    c.k0 = Number(text, parts[2]);
    return c;
  }
  // "state:" with nothing after it is refused below.
  if (kind == "state" && !rest.empty()) return std::nullopt;
  RefuseInitial(
      text, "expected StaggeredPhase, FlatReal, site:K, gaussian:CENTER:WIDTH:K0 or state:FILE");
}

std::string_view InitialStatePath(std::string_view text) {
  // Gives an empty view for text that is not state:, and for "state:" itself.
  return text.starts_with(StatePrefix) ? text.substr(StatePrefix.size()) : std::string_view();
}
