/*
 * Turns the text of --initial into an InitialChoice: a named scheme, a single site, a Gaussian
 * packet, or a state read from a file. ParseInitial tries these forms in that order and reports
 * any malformed text through Refuse as a UsageError. A state file is either a data file, read
 * through HDF5 from its final_state, or the line format of --state-out. For a state file, its
 * SHA-256 is recorded alongside the parsed state.
 */
#include "cli/initial_option.h"

#include <H5Cpp.h>

#include <charconv>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/data_columns.h"
#include "cli/hdf5_support.h"
#include "cli/run_settings.h"
#include "cli/sha256.h"
#include "core/model_params.h"

namespace {

[[noreturn]] void Refuse(std::string_view text, const std::string& why) {
  throw UsageError("--initial " + std::string(text) + ": " + why);
}

// The whole of part must be a number. "2.5" passes, while "2.5x" and "" are refused and named in
// quotes in the message.
double Number(std::string_view text, std::string_view part) {
  double value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
    std::string why(part);
    why.insert(why.begin(), '\'');
    Refuse(text, why + "' is not a number");
  }
  return value;
}

/// The state of a --state-out file: line j holds "j<tab>16 hex digits".
bool ReadStateLines(const std::string& bytes, std::vector<double>& state) {
  // Each line's index has to equal the number of values read so far, so lines must run 0, 1, 2…
  // with no gaps, repeats or leading zeros. The bits are copied straight into a double.
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    // A line is valid only with exactly 16 characters after the tab.
    if (tab == std::string::npos || line.size() != tab + 17) return false;
    uint64_t bits = 0;
    const auto [end, error] = std::from_chars(line.data() + tab + 1, line.data() + line.size(), bits, 16);
    if (error != std::errc() || end != line.data() + line.size()) return false;
    if (line.substr(0, tab) != std::to_string(state.size())) return false;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    state.push_back(value);
    // The state is capped at 4 × MaxSites values as it is read, so an oversized file stops early.
    if (state.size() > 4u * MaxSites) return false;
  }
  return !state.empty();
}

/// The final_state of a data file, if it has a plausible one.
std::vector<double> ReadFinalState(std::string_view text, const std::string& path) {
  H5::Exception::dontPrint();
  try {
    H5::H5File file(path, H5F_ACC_RDONLY);
    // Refuse throws UsageError, not H5::Exception, so it passes through the catch below unchanged.
    if (!file.nameExists(FinalStateDataset)) Refuse(text, "the data file holds no final state");
    H5::DataSet set = file.openDataSet(FinalStateDataset);
    H5::DataSpace space = set.getSpace();
    hsize_t size = 0;
    if (space.getSimpleExtentNdims() != 1 || set.getTypeClass() != H5T_FLOAT) {
      Refuse(text, "final_state is not a list of numbers");
    }
    space.getSimpleExtentDims(&size);
    // The dataset must hold four values per site. A size of 12 is accepted (N = 3); 10 or 0 are
    // refused.
    if (size == 0 || size > 4u * MaxSites || size % 4 != 0) {
      Refuse(text, "final_state has " + std::to_string(size) + " values, not 4N");
    }
    std::vector<double> state(size);
    // HDF5 converts any floating type stored in the file to native double.
    set.read(state.data(), H5::PredType::NATIVE_DOUBLE);
    return state;
  } catch (const H5::Exception& error) {
    Refuse(text, "cannot read the data file: " + Hdf5Reason(error));
  }
}

}  // namespace

InitialChoice ParseInitial(std::string_view text) {
  InitialChoice choice;
  choice.text = text;
  InitialCondition& c = choice.condition;
  // Scheme names are tried before any colon form.
  if (const std::optional<InitialScheme> scheme = SchemeNamed(text)) {
    c.kind = InitialCondition::Kind::Scheme;
    c.scheme = *scheme;
    return choice;
  }
  const size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? "" : text.substr(colon + 1);
  // A bare "site" with no colon falls through to the final Refuse. Here only that K is a whole
  // int32 is checked.
  if (kind == "site" && colon != std::string_view::npos) {
    int32_t site = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), site);
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size()) {
      Refuse(text, "K must be a whole number");
    }
    c.kind = InitialCondition::Kind::Site;
    c.site = site;
    return choice;
  }
  if (kind == "gaussian" && colon != std::string_view::npos) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      const size_t end = rest.find(':', start);
      parts.push_back(rest.substr(start, end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // Exactly three fields are needed. "gaussian:10:2" has two and is refused, and so does a
    // trailing colon, since it adds an empty fourth.
    if (parts.size() != 3) Refuse(text, "expected gaussian:CENTER:WIDTH:K0");
    c.kind = InitialCondition::Kind::Gaussian;
    c.center = Number(text, parts[0]);
    c.width = Number(text, parts[1]);
    c.k0 = Number(text, parts[2]);
    return choice;
  }
  if (kind == "state" && !rest.empty()) {
    const std::string path(rest);
    if (!std::filesystem::is_regular_file(path)) Refuse(text, "no file " + path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) Refuse(text, "cannot read " + path);
    const std::string content = bytes.str();
    // The hash is taken over the file's raw bytes, whichever of the two formats they turn out to
    // be.
    choice.sha256 = Sha256Hex(content);
    c.kind = InitialCondition::Kind::State;
    static constexpr char Hdf5Signature[] = "\x89HDF\r\n\x1a\n";
    // Only the file's first 8 bytes decide whether it is read as HDF5.
    if (content.compare(0, 8, Hdf5Signature, 8) == 0) {
      c.state = ReadFinalState(text, path);
    } else if (!ReadStateLines(content, c.state) || c.state.size() % 4 != 0) {
      Refuse(text, path + " is neither a state file (--state-out) nor a data file");
    }
    return choice;
  }
  Refuse(text, "expected StaggeredPhase, FlatReal, site:K, gaussian:CENTER:WIDTH:K0 or state:FILE");
}
