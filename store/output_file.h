#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

/// A file the batch runner writes; every failure throws OutputError.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  /// Creates (or replaces) the file; throws OutputError naming it.
  explicit OutputFile(const std::string& path);
  /// Writes through a descriptor open for writing, which it takes over;
  /// path names the file in errors.
  OutputFile(const std::string& path, int descriptor);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* stream() { return stream_; }

  /// Flushes and closes; throws OutputError if anything failed to be written.
  void Close();

 private:
  std::string path_;
  std::FILE* stream_;
};
