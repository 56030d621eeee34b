/*
 * Moves a ReplayStart out of a contained reader through an anonymous file in memory. The reader
 * serializes the record and the history into it, and once ReadContained reports a normal end, the
 * caller rewinds the same descriptor and reads it back. Write and Read must visit the fields in
 * the same order, which Each and FrameHistory::EachPart give them. Strings and vectors go as a
 * 64-bit length followed by raw bytes, and ModelParams and finalT as their bytes alone. Any short
 * read or write throws DataFileError.
 */
#include "viewer/contained_record.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "store/contained_read.h"
#include "store/resume_point.h"

namespace {

// ModelParams is copied as raw bytes, which is only sound for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<ModelParamsRecord>);

/// The record's fields one after another, each length first; both sides
/// are this program, so values keep their own bytes.
class RecordFile {
 public:
  explicit RecordFile(int descriptor) : descriptor_(descriptor) {}

  void Put(const void* bytes, uint64_t size) {
    const char* from = static_cast<const char*>(bytes);
    while (size > 0) {
      const ssize_t n = ::write(descriptor_, from, size);
      // An interrupted call is retried; a zero or negative result ends the handover.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DataFileError(std::string("cannot hand the file over: ") + Reason());
      from += n;
      size -= static_cast<uint64_t>(n);
    }
  }
  void Get(void* bytes, uint64_t size) {
    char* to = static_cast<char*>(bytes);
    while (size > 0) {
      const ssize_t n = ::read(descriptor_, to, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw DataFileError(std::string("cannot take the file over: ") + Reason());
      to += n;
      size -= static_cast<uint64_t>(n);
    }
  }

  void PutSize(uint64_t size) { Put(&size, sizeof size); }
  uint64_t GetSize(uint64_t unit) {
    uint64_t size = 0;
    Get(&size, sizeof size);
    // What the reader wrote is there to be read: a size beyond it is no size.
    if (size > Left() / unit) throw DataFileError("the reader handed over a cut record");
    return size;
  }
  void Put(const std::string& text) {
    PutSize(text.size());
    Put(text.data(), text.size());
  }
  void Get(std::string& text) {
    text.resize(GetSize(1));
    Get(text.data(), text.size());
  }
  void Put(const std::vector<double>& values) {
    PutSize(values.size());
    Put(values.data(), values.size() * sizeof(double));
  }
  void Get(std::vector<double>& values) {
    values.resize(GetSize(sizeof(double)));
    Get(values.data(), values.size() * sizeof(double));
  }
  void Put(const std::vector<std::vector<double>>& rows) {
    PutSize(rows.size());
    for (const std::vector<double>& row : rows) Put(row);
  }
  void Get(std::vector<std::vector<double>>& rows) {
    // Each row holds at least its own 8-byte length, so the row count is bounded by the bytes left
    // divided by 8.
    rows.resize(GetSize(sizeof(uint64_t)));
    for (std::vector<double>& row : rows) Get(row);
  }
  void Put(const size_t& value) { Put(&value, sizeof value); }
  void Get(size_t& value) { Get(&value, sizeof value); }

 private:
  static const char* Reason() { return errno != 0 ? std::strerror(errno) : "it ended early"; }
  uint64_t Left() const {
    // Left finds the end by seeking there and then returns to the reading position, so the
    // position does not change.
    const off_t at = ::lseek(descriptor_, 0, SEEK_CUR);
    const off_t end = ::lseek(descriptor_, 0, SEEK_END);
    ::lseek(descriptor_, at, SEEK_SET);
    // A failed seek gives 0, which turns any nonzero length into a cut record.
    return at < 0 || end < at ? 0 : static_cast<uint64_t>(end - at);
  }

  int descriptor_;
};

/// Every field of the record, written or read in one order.
template <typename Record>
void Each(Record& run, auto&& field) {
  // The strings come first, then the series, in one order that Write and Read share. A RunRecord
  // field named neither here nor in Write and Read reaches the caller default-constructed.
  for (auto* text : {&run.profile, &run.initialScheme, &run.initial, &run.precision, &run.end}) {
    field(*text);
  }
  for (auto* values : {&run.t, &run.X, &run.E, &run.probability, &run.P, &run.peakProbability,
                       &run.E_hop, &run.E_site, &run.E_coup, &run.E_osc, &run.displacement,
                       &run.finalState, &run.initialState}) {
    field(*values);
  }
}

void Write(RecordFile& out, const ReplayStart& start) {
  const RunRecord& run = start.record;
  Each(run, [&](const auto& field) { out.Put(field); });
  out.Put(&run.ModelParams, sizeof run.ModelParams);
  out.Put(run.diagnostics);
  out.Put(&run.finalT, sizeof run.finalT);
  FrameHistory::EachPart(start.history, [&](const auto& part) { out.Put(part); });
}

ReplayStart Read(RecordFile& in) {
  ReplayStart start;
  RunRecord& run = start.record;
  Each(run, [&](auto& field) { in.Get(field); });
  in.Get(&run.ModelParams, sizeof run.ModelParams);
  in.Get(run.diagnostics);
  in.Get(&run.finalT, sizeof run.finalT);
  FrameHistory::EachPart(start.history, [&](auto& part) { in.Get(part); });
  return start;
}

/// Closes the descriptor when it goes.
struct Descriptor {
  int value;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

}  // namespace

void RefuseUnlessRead(const ContainedRead& reader, const std::string& path) {
  // A refusal passes the reader's own text unchanged; the other ends name the path.
  switch (reader.end) {
    case ContainedRead::End::Read:
      return;
    case ContainedRead::End::Refused:
      throw DataFileError(reader.text);
    case ContainedRead::End::Crashed:
      throw DataFileError("cannot read " + path + ": the file is damaged: " + reader.text);
    case ContainedRead::End::Stopped:
      throw DataFileError("cannot read " + path + ": stopped while it was read");
  }
}

ReplayStart ReadReplayStartContained(const std::string& path,
                                     const std::function<ReplayStart()>& read,
                                     const StopToken& stop) {
  // MFD_CLOEXEC keeps the descriptor out of any program the process executes. The Descriptor
  // closes it, which frees the memory file, when this function returns.
  const Descriptor memory{memfd_create("chainsim-replay", MFD_CLOEXEC)};
  if (memory.value < 0) {
    throw DataFileError("cannot read " + path +
                        ": no room to hand it over: " + std::strerror(errno));
  }
  const ContainedRead reader = ReadContained(
      [&] {
        RecordFile out(memory.value);
        // read() runs inside the contained reader, and its result is written to the memory file
        // there rather than returned.
        Write(out, read());
        return std::string();
      },
      ReadSecondsFromEnvironment(DefaultReadSeconds), stop);
  RefuseUnlessRead(reader, path);
  ::lseek(memory.value, 0, SEEK_SET);
  RecordFile in(memory.value);
  return Read(in);
}
