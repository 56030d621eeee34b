/*
 * Finds the first global heap collection in a file's bytes, overwrites the size of its first
 * object, and writes all the bytes back over the file.
 */
#include "tests/viewer/damaged_file.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

bool DamageTextHeap(const std::string& path, HeapDamage damage) {
  // The reader is scoped so that it closes before the same path is truncated for writing.
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A collection: "GCOL", version, 3 reserved bytes, its size (8 bytes);
  // then each object: index (2), references (2), reserved (4), size (8).
  const size_t heap = bytes.find("GCOL");
  // The 16-byte collection header plus the object's 8 bytes before its size.
  constexpr size_t ObjectSizeAt = 16 + 8;
  // An unreadable file leaves the bytes empty, so it also returns false here.
  if (heap == std::string::npos || heap + ObjectSizeAt + 8 > bytes.size()) return false;
  uint64_t collection = 0;
  std::memcpy(&collection, bytes.data() + heap + 8, sizeof collection);
  const uint64_t size = damage == HeapDamage::Crashes ? uint64_t{1} << 20 : collection - 96;
  std::memcpy(bytes.data() + heap + ObjectSizeAt, &size, sizeof size);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // False if writing the damaged bytes failed.
  return static_cast<bool>(out.flush());
}
