#include "store/site_energies_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "profiles/run_settings.h"
#include "store/data_file_reader.h"
#include "store/regular_file.h"

namespace {

/// The longest line taken: a number in any notation, with a comment beside it.
constexpr size_t LineBytes = 1024;

/// What a file of N values may hold: a line each and a header of comments.
/// A device, or a file of gigabytes without a line end, is refused before
/// it is read.
uint64_t FileBytes(int32_t N) { return (static_cast<uint64_t>(std::max(N, 0)) + 64) * LineBytes; }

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
  // A folder would otherwise be named as what is not a regular file.
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) refuse("is a folder, not a file of values");
  std::string bytes;
  try {
    const RegularFile file(path);
    if (file.Size() > FileBytes(N)) {
      refuse("is " + std::to_string(file.Size()) + " bytes, more than " + std::to_string(N) +
             " values take (" + std::to_string(FileBytes(N)) + ")");
    }
    bytes = file.ReadHead(FileBytes(N));
  } catch (const DataFileError& error) {
    refuse(std::string("cannot be read: ") + error.what());
  }
  std::vector<double> energies;
  std::string_view rest = bytes;
  for (int64_t number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > LineBytes) {
      refuse("line " + std::to_string(number) + " is longer than " + std::to_string(LineBytes) +
             " characters");
    }
    std::string_view text = Trimmed(line);
    if (text.empty()) continue;
    // from_chars takes no plus sign, which other programs write before a positive value.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') {
      text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || last != text.data() + text.size() || !std::isfinite(value)) {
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
