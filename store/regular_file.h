#pragma once

#include <cstdint>
#include <string>

/// A file opened for reading as a regular file only: opened without
/// blocking, so that a FIFO or a device named like a data file is refused
/// at once rather than waited on, and checked with fstat on the descriptor
/// itself, so that what is read is what was checked. Closed with the object.
class RegularFile {
 public:
  /// Throws DataFileError ("no such file", "not a regular file", ...).
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  uint64_t Size() const { return size_; }
  int Descriptor() const { return descriptor_; }
  /// A name of the very file this object opened (/proc/self/fd/N), for a
  /// library that opens files by name.
  std::string SameFile() const;
  /// Whether the file begins with the HDF5 signature.
  bool IsHdf5() const;
  /// The file's first bytes, at most limit of them: a note or a log that
  /// someone made enormous is never read whole.
  std::string ReadHead(uint64_t limit) const;

 private:
  int descriptor_ = -1;
  uint64_t size_ = 0;
};
