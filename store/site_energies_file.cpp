#include "store/site_energies_file.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "profiles/run_settings.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t comment = text.find('#');
  if (comment != std::string_view::npos) text = text.substr(0, comment);
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::vector<double> ReadSiteEnergiesFile(const std::string& path, int32_t N) {
  const auto refuse = [&](const std::string& why) {
    throw UsageError("--site-energies " + path + ": " + why);
  };
  // A folder opens as a stream of no lines, which would read as too few values.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) refuse("is a folder, not a file of values");
  std::ifstream in(path);
  if (!in) refuse("cannot be read");
  std::vector<double> energies;
  std::string line;
  for (int64_t number = 1; std::getline(in, line); ++number) {
    std::string_view text = Trimmed(line);
    if (text.empty()) continue;
    // from_chars takes no plus sign, which other programs write before a positive value.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
      text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
      refuse("line " + std::to_string(number) + " is not a finite number");
    }
    energies.push_back(value);
    if (energies.size() > static_cast<size_t>(N)) break;
  }
  if (energies.size() != static_cast<size_t>(N)) {
    refuse(std::string(energies.size() > static_cast<size_t>(N) ? "more" : "fewer") +
           " values than the chain's " + std::to_string(N) + " sites");
  }
  return energies;
}
