#pragma once

#include <cstdint>
#include <string_view>

/// The two window designs.
enum class WindowLayout { TwoPanel, SinglePanel };

/// How a program's window looks and what it redraws: everything in which the
/// four windows differ besides the model.
struct WindowLook {
  WindowLayout layout;
  int32_t windowHeight;  // the width is 480 in every program
  double leftAxisMaximum;
  const char* parameterCaption;
  const char* maxTimeCaption;
  bool showSmoothCaption;
  bool redrawDisplacements;
};

/// The look of the program with this name; throws std::invalid_argument for
/// a name that is not one of the four programs.
const WindowLook& WindowLookOf(std::string_view program);
