#pragma once

#include <string>

#include "ui/platform/colors.h"

class QFont;
class QString;

/// A control's font: face name, character height in pixels, style, colour.
struct TFont {
  std::string name = "Times New Roman";
  int height = 13;
  bool italic = false;
  TColor color = clWindowText;
};

/// The Qt font for it; Times New Roman and Arial come from their Liberation twins.
QFont ToQFont(const TFont& font);

/// The text as the font shows it: the Symbol font draws Latin letters as Greek
/// ones, which here are the Greek letters themselves.
QString DisplayedText(const std::string& text, const TFont& font);
