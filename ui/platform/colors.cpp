/*
 * Turns a TColor, red in its low byte, into an opaque QColor.
 */
#include "ui/platform/colors.h"

#include <QColor>

QColor ToQColor(TColor color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}
