// How a parameter's value is written wherever a person reads it: the
// viewer's parameter line, the pictures' foot line, a sweep's shared
// parameters.
#include "profiles/shortest_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShortestText, ReadsBackAsTheSameDoubleInTheFewestDigitsAndCountsInTheirDigits) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.8, "0.8"},         {0.1 + 0.2, "0.30000000000000004"},
      {1e-05, "1e-05"},     {0.0001, "0.0001"},
      {100, "100"},         {20000, "20000"},
      {1000000, "1000000"},  // N of the longest chain, not 1e+06
      {-3, "-3"},           {0, "0"},
      {1.5e15, "1.5e+15"},  // beyond the counts a parameter holds
      {1e20, "1e+20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortestText(c.value), c.text);
    EXPECT_EQ(std::stod(ShortestText(c.value)), c.value) << c.text;
  }
}

}  // namespace
