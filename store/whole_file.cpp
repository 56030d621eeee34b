/*
 * Writes a file whole through a temporary that mkstemp creates beside it, fills with a loop that
 * retries interrupted writes, gives mode 0644 and renames over the target. On any failure the
 * temporary is unlinked, and the first errno met is returned, or 0 on success.
 */
#include "store/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(count));
  }
  return 0;
}

}  // namespace

int WriteFileWhole(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".part.XXXXXX";
  // mkstemp replaces the X's in place, so temporary then holds the name it actually created.
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return errno;
  int error = WriteAll(descriptor, bytes);
  if (::fchmod(descriptor, 0644) != 0 && error == 0) error = errno;
  if (::close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}
