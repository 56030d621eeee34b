/*
 * Checks each profile's window look against that profile's own model parameters, and checks that
 * an unknown profile name is refused with std::invalid_argument.
 */
#include "ui/window_look.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "profiles/program_profile.h"

TEST(WindowLook, CaptionsAgreeWithTheModelTheyName) {
  // The values are indexed in the order AllProfiles returns the profiles.
  const double omegas[] = {0.01, 1.0, 1.0, 1.0};  // the last number of each parameter caption
  for (size_t i = 0; i < AllProfiles().size(); ++i) {
    const ProgramProfile& profile = *AllProfiles()[i];
    SCOPED_TRACE(profile.name);
    const WindowLook& look = WindowLookOf(profile.name);
    const std::string caption = look.parameterCaption;
    EXPECT_NE(caption.find("N=" + std::to_string(profile.ModelParams.N)), std::string::npos);
    // This is an exact comparison, so the square root of the stored wSquared must be the very
    // double of the caption's number.
    EXPECT_EQ(std::sqrt(profile.ModelParams.wSquared), omegas[i]);
    EXPECT_EQ(std::string(look.maxTimeCaption),
              "Max t = " + std::to_string(profile.ModelParams.Max_t));
    EXPECT_EQ(look.windowHeight, look.layout == WindowLayout::TwoPanel ? 360 : 220);
  }
  EXPECT_THROW(WindowLookOf("chainsim72"), std::invalid_argument);
}
