/*
 * Checks FormatFixed against fixed cases for the six-character time label, and against snprintf's
 * %.*f for many random values.
 */
#include "ui/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

TEST(FormatFixedTest, TheTimeLabelsField) {
  struct Case {
    double t;
    const char* text;
  };
  const Case cases[] = {
      {0.01, "     0"},  // the first refresh
      {1.01, "     1"},       {2.51, "     3"},
      {9999.51, " 10000"},     // the last refresh of chainsim101
      {1000000.0, "1000000"},  // the field grows
      {2.5, "     2"},         // exact halves round to even, as printf does
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.t, 0, 6), c.text) << c.t;
}

TEST(FormatFixedTest, AgreesWithPrintfInTheCLocale) {
  // A fixed seed keeps the 20000 values the same on every run; they take both signs and reach up
  // to about 1e9 in magnitude.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-8, 8);
  for (int i = 0; i < 20000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    for (const int decimals : {0, 1, 3, 5, 7}) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
      // Without a width argument the result must carry no padding, since %.*f has none.
      ASSERT_EQ(FormatFixed(value, decimals), expected) << value << " with " << decimals;
    }
  }
}

}  // namespace
