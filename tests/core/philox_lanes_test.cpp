// Philox4x32-10 on sixteen counters at once, in each instruction set's
// code, against the Random123 library's one block at a time.
#include "core/philox_lanes.h"

#include <Random123/philox.h>
#include <gtest/gtest.h>

#include <string>

#include "core/precision.h"

namespace {

void LanesIn(VectorCode code, const PhiloxLanesKey& key, PhiloxLaneWords& words) {
  switch (code) {
    case VectorCode::Avx512:
      PhiloxLanesAvx512(key, words);
      break;
    case VectorCode::Avx2:
      PhiloxLanesAvx2(key, words);
      break;
    case VectorCode::Sse2:
      PhiloxLanesSse2(key, words);
      break;
  }
}

}  // namespace

TEST(PhiloxLanes, EachLaneIsTheLibrarysBlockOfItsCounter) {
  // Counters whose first word runs over 2^32 within the sixteen, and
  // nonzero words and key halves everywhere the first two rounds treat as
  // shared between lanes.
  const PhiloxLanesKey keys[] = {
      {0, 0, 0, 0, 0, 0},
      {4294967290u, 17, 5, 2, 12, 0},
      {1u << 20, 0xFFFFFFFFu, 0xDEADBEEFu, 1, 123456789u, 42},
      {977, 3, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const PhiloxLanesKey& key : keys) {
    SCOPED_TRACE("first " + std::to_string(key.first) + ", key " + std::to_string(key.k0));
    for (VectorCode code : AllVectorCodes) {
      if (!HasVectorCode(code)) continue;
      SCOPED_TRACE(VectorCodeName(code));
      PhiloxLaneWords words;
      LanesIn(code, key, words);
      for (uint32_t j = 0; j < PhiloxLaneBlocks; ++j) {
        const r123::Philox4x32::ctr_type counter = {{key.first + j, key.c1, key.c2, key.c3}};
        const r123::Philox4x32::ctr_type expected = r123::Philox4x32()(counter, {{key.k0, key.k1}});
        for (int w = 0; w < 4; ++w) EXPECT_EQ(words[w][j], expected[w]) << "block " << j;
      }
    }
  }
}
