/*
 * Maps a deflate level to its --compress name and back, with "none" for NoCompression.
 */
#include "store/compression.h"

#include "profiles/run_settings.h"

std::string CompressionName(int32_t level) {
  return level == NoCompression ? "none" : std::to_string(level);
}

int32_t ParseCompression(const std::string& text) {
  if (text == "none") return NoCompression;
  // Only a single digit from 1 to MaxCompression passes, so "0" and "09" throw UsageError.
  if (text.size() == 1 && text[0] >= '1' && text[0] - '0' <= MaxCompression) return text[0] - '0';
  throw UsageError("--compress " + text + ": expected none or a level 1 to " +
                   std::to_string(MaxCompression));
}
