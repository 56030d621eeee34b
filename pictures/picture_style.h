#pragma once

#include <QApplication>
#include <memory>

#include "ui/platform/font.h"

/// The fonts of every picture of a run or a sweep.
inline const TFont TitleFont = {"Arial", 17, false, clBlack};
inline const TFont FootFont = {"Arial", 12, false, clGray};
inline const TFont LegendFont = {"Arial", 13, false, clBlack};
inline const TFont TickFont = {"Arial", 12, false, clBlack};
inline const TFont AxisFont = {"Arial", 14, false, clBlack};

/// The application pictures are drawn in: offscreen, whatever display there
/// is or is not; null if one exists already (a test's own).
std::unique_ptr<QApplication> OffscreenPictureApplication();
