#include "store/initial_option.h"

#include <H5Cpp.h>

#include <charconv>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/model_params.h"
#include "profiles/initial_text.h"
#include "store/data_columns.h"
#include "store/hdf5_support.h"
#include "store/sha256.h"

namespace {

/// The state of a --state-out file: line j holds "j<tab>16 hex digits".
bool ReadStateLines(const std::string& bytes, std::vector<double>& state) {
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.size() != tab + 17) return false;
    uint64_t bits = 0;
    const auto [end, error] =
        std::from_chars(line.data() + tab + 1, line.data() + line.size(), bits, 16);
    if (error != std::errc() || end != line.data() + line.size()) return false;
    if (line.substr(0, tab) != std::to_string(state.size())) return false;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    state.push_back(value);
    if (state.size() > 4u * MaxSites) return false;
  }
  return !state.empty();
}

/// The final_state of a data file, if it has a plausible one.
std::vector<double> ReadFinalState(std::string_view text, const std::string& path) {
  H5::Exception::dontPrint();
  try {
    H5::H5File file(path, H5F_ACC_RDONLY);
    if (!file.nameExists(FinalStateDataset))
      RefuseInitial(text, "the data file holds no final state");
    H5::DataSet set = file.openDataSet(FinalStateDataset);
    H5::DataSpace space = set.getSpace();
    hsize_t size = 0;
    if (space.getSimpleExtentNdims() != 1 || set.getTypeClass() != H5T_FLOAT) {
      RefuseInitial(text, "final_state is not a list of numbers");
    }
    space.getSimpleExtentDims(&size);
    if (size == 0 || size > 4u * MaxSites || size % 4 != 0) {
      RefuseInitial(text, "final_state has " + std::to_string(size) + " values, not 4N");
    }
    std::vector<double> state(size);
    set.read(state.data(), H5::PredType::NATIVE_DOUBLE);
    return state;
  } catch (const H5::Exception& error) {
    RefuseInitial(text, "cannot read the data file: " + Hdf5Reason(error));
  }
}

}  // namespace

InitialChoice ParseInitial(std::string_view text) {
  InitialChoice choice;
  choice.text = text;
  if (std::optional<InitialCondition> condition = ParseInitialText(text)) {
    choice.condition = std::move(*condition);
    return choice;
  }
  // state:FILE, the one form read from a file.
  InitialCondition& c = choice.condition;
  const std::string path(InitialStatePath(text));
  if (!std::filesystem::is_regular_file(path)) RefuseInitial(text, "no file " + path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in.good() && !in.eof()) RefuseInitial(text, "cannot read " + path);
  const std::string content = bytes.str();
  choice.sha256 = Sha256Hex(content);
  c.kind = InitialCondition::Kind::State;
  static constexpr char Hdf5Signature[] = "\x89HDF\r\n\x1a\n";
  if (content.compare(0, 8, Hdf5Signature, 8) == 0) {
    c.state = ReadFinalState(text, path);
  } else if (!ReadStateLines(content, c.state) || c.state.size() % 4 != 0) {
    RefuseInitial(text, path + " is neither a state file (--state-out) nor a data file");
  }
  return choice;
}
