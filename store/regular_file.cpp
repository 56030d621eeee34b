/*
 * Opens a path as a regular file and answers from its descriptor: the size fstat gave, the first
 * bytes, whether it starts with the HDF5 signature, and a /proc name through which a library that
 * opens by name reaches the same descriptor.
 */
#include "store/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "store/data_file_reader.h"

RegularFile::RegularFile(const std::string& path) {
  descriptor_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor_ < 0) {
    // ENOENT gets a fixed text because callers match it, as ReadResumePoint does with "no such
    // file".
    throw DataFileError(errno == ENOENT ? "no such file" : std::strerror(errno));
  }
  struct stat status = {};
  if (fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor_);
    descriptor_ = -1;
    throw DataFileError("not a regular file");
  }
  size_ = static_cast<uint64_t>(status.st_size);
  // Reads of a regular file never block; later readers expect blocking reads.
  fcntl(descriptor_, F_SETFL, fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
}

RegularFile::~RegularFile() {
  if (descriptor_ >= 0) close(descriptor_);
}

std::string RegularFile::SameFile() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

bool RegularFile::IsHdf5() const {
  static constexpr char Signature[] = "\x89HDF\r\n\x1a\n";
  char head[8] = {};
  // A file shorter than eight bytes, or a short read, counts as not HDF5; the signature's trailing
  // NUL is not compared.
  return pread(descriptor_, head, sizeof head, 0) == sizeof head &&
         std::equal(head, head + sizeof head, Signature);
}

std::string RegularFile::ReadHead(uint64_t limit) const {
  std::string head(static_cast<size_t>(std::min(size_, limit)), '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t count =
        pread(descriptor_, head.data() + got, head.size() - got, static_cast<off_t>(got));
    // The loop stops at an error or at end of file, so a file that shrank after fstat gives a
    // shorter string.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    got += static_cast<size_t>(count);
  }
  head.resize(got);
  return head;
}
