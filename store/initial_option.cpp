#include "store/initial_option.h"

#include <H5Cpp.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/model_params.h"
#include "profiles/initial_text.h"
#include "profiles/run_settings.h"
#include "store/contained_read.h"
#include "store/data_columns.h"
#include "store/data_file_checks.h"
#include "store/hdf5_support.h"
#include "store/regular_file.h"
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

/// The largest --state-out file: 4 MaxSites lines of an index, a tab, 16
/// hex digits and a line end.
constexpr uint64_t MaxStateFileBytes = 4 * uint64_t{MaxSites} * 24;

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
      RefuseInitial(text, std::string(FinalStateDataset) + " is not a list of numbers");
    }
    space.getSimpleExtentDims(&size);
    if (size == 0 || size > 4u * MaxSites || size % 4 != 0) {
      RefuseInitial(text, std::string(FinalStateDataset) + " has " + std::to_string(size) +
                              " values, not 4N");
    }
    std::vector<double> state(size);
    set.read(state.data(), H5::PredType::NATIVE_DOUBLE);
    return state;
  } catch (const H5::Exception& error) {
    RefuseInitial(text, "cannot read the data file: " + Hdf5Reason(error));
  }
}

/// The final state of a data file, read in a contained reader: a damaged
/// file that crashes or hangs the HDF5 library is refused, naming that.
std::vector<double> ReadFinalStateContained(std::string_view text, const std::string& path,
                                            const StopToken& stop) {
  const ContainedRead read = ReadContained(
      [&] {
        const std::vector<double> state = ReadFinalState(text, path);
        return std::string(reinterpret_cast<const char*>(state.data()),
                           state.size() * sizeof(double));
      },
      ReadSecondsFromEnvironment(60), stop);
  if (read.end == ContainedRead::End::Refused) throw UsageError(read.text);
  if (read.end != ContainedRead::End::Read) {
    RefuseInitial(
        text, "cannot read the data file: " +
                  (read.end == ContainedRead::End::Stopped ? std::string("stopped") : read.text));
  }
  std::vector<double> state(read.text.size() / sizeof(double));
  std::memcpy(state.data(), read.text.data(), state.size() * sizeof(double));
  return state;
}

/// The whole file, opened as a regular file only and no larger than a
/// state file or a data file this reads can be; never a FIFO waited on or
/// a huge (perhaps sparse) file read into memory.
std::string ReadStateSource(std::string_view text, const std::string& path) {
  std::optional<RegularFile> opened;
  try {
    opened.emplace(path);
  } catch (const DataFileError& error) {
    RefuseInitial(text, path + ": " + error.what());
  }
  const uint64_t largest = opened->IsHdf5() ? ReadBudgetBytes : MaxStateFileBytes;
  if (opened->Size() > largest) {
    RefuseInitial(text, path + " is " + std::to_string(opened->Size()) +
                            " bytes, more than a state file (" + std::to_string(MaxStateFileBytes) +
                            " bytes) or a data file (" + std::to_string(ReadBudgetBytes >> 20) +
                            " MiB) to start from can be");
  }
  std::string content(opened->Size(), '\0');
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = pread(opened->Descriptor(), content.data() + got, content.size() - got,
                            static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RefuseInitial(text, "cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  content.resize(got);
  return content;
}

}  // namespace

InitialChoice ParseInitial(std::string_view text, const StopToken* stop) {
  InitialChoice choice;
  choice.text = text;
  if (std::optional<InitialCondition> condition = ParseInitialText(text)) {
    choice.condition = std::move(*condition);
    return choice;
  }
  // state:FILE, the one form read from a file.
  InitialCondition& c = choice.condition;
  const std::string path(InitialStatePath(text));
  if (!std::filesystem::exists(path)) RefuseInitial(text, "no file " + path);
  const std::string content = ReadStateSource(text, path);
  choice.sha256 = Sha256Hex(content);
  c.kind = InitialCondition::Kind::State;
  static constexpr char Hdf5Signature[] = "\x89HDF\r\n\x1a\n";
  if (content.compare(0, 8, Hdf5Signature, 8) == 0) {
    const StopToken never;
    c.state = ReadFinalStateContained(text, path, stop != nullptr ? *stop : never);
  } else if (!ReadStateLines(content, c.state) || c.state.size() % 4 != 0) {
    RefuseInitial(text, path + " is neither a state file (--state-out) nor a data file");
  }
  return choice;
}
