/*
 * Wraps a stdio stream, either opened by path or adopted from a descriptor, and turns each open or
 * close failure into an OutputError that names the path and the errno reason.
 */
#include "store/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
std::string Failure(const std::string& path) {
  return "cannot write " + path + ": " + std::strerror(errno);
}
}  // namespace

OutputFile::OutputFile(const std::string& path)
    : path_(path), stream_(std::fopen(path.c_str(), "w")) {
  if (stream_ == nullptr) throw OutputError(Failure(path_));
}

OutputFile::OutputFile(const std::string& path, int descriptor)
    : path_(path), stream_(descriptor < 0 ? nullptr : fdopen(descriptor, "w")) {
  if (stream_ != nullptr) return;
  // The message is built before close, which may change errno; a descriptor that fdopen refused is
  // closed here because nothing else owns it.
  const std::string failure = Failure(path_);
  if (descriptor >= 0) close(descriptor);
  throw OutputError(failure);
}

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

void OutputFile::Close() {
  if (stream_ == nullptr) return;
  const bool failed = std::ferror(stream_) != 0;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (failed || closed != 0) throw OutputError(Failure(path_));
}
