#pragma once

#include <string>
#include <vector>

#include "ui/platform/colors.h"
#include "ui/platform/font.h"
#include "ui/window_look.h"

/// The window designs of the two layouts: every control in creation order
/// with its place, size, text and look, and the settings of the charts and
/// their series. Places are relative to the parent's client area.

enum class ControlKind { Label, Memo, Button, Panel, Chart };

struct ControlDesign {
  std::string name;
  ControlKind kind;
  std::string parent;  // "Form1" or the name of a chart
  int left, top, width, height;
  std::string text;  // caption, memo line or button text
  TFont font;
  TColor color;  // background of panels and charts
  bool visible;
  bool fillsClient;  // follows the window's client area
};

struct AxisDesign {
  bool automatic;
  double minimum;
  double maximum;
  TFont labelFont;
};

struct ChartDesign {
  std::string name;
  std::string title;
  TFont titleFont;
  std::string foot;  // empty: no foot
  TFont footFont;
  bool legendVisible;
  AxisDesign leftAxis;
  AxisDesign bottomAxis;
};

enum class SeriesKind { FastLine, Line, LineStairs };

struct SeriesDesign {
  std::string name;
  std::string chart;
  SeriesKind kind;
  TColor color;
};

struct FormDesign {
  int clientWidth;
  int clientHeight;
  int left;
  int top;
  TColor color;
  TFont font;
  std::vector<ControlDesign> controls;
  std::vector<ChartDesign> charts;
  std::vector<SeriesDesign> series;
};

/// The design a program carries: its layout's, with the "smooth" caption
/// shown as the profile says.
FormDesign DesignFor(const WindowLook& look);
