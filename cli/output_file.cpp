/*
 * Opens the file for writing when constructed and throws OutputError with the path and errno's
 * text if it cannot. Close reports an earlier write error or a failed close. The destructor closes
 * the file without reporting anything.
 */
#include "cli/output_file.h"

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

OutputFile::~OutputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

void OutputFile::Close() {
  if (stream_ == nullptr) return;
  // The error flag is read before fclose because the stream cannot be queried once it is closed.
  // stream_ is set to null before the throw, so the destructor never closes the file a second
  // time.
  const bool failed = std::ferror(stream_) != 0;
  const int closed = std::fclose(stream_);
  stream_ = nullptr;
  if (failed || closed != 0) throw OutputError(Failure(path_));
}
