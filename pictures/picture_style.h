#pragma once

#include <QApplication>
#include <memory>
#include <string>

#include "ui/platform/chart.h"
#include "ui/platform/font.h"

/// The fonts of every picture of a run or a sweep.
inline const TFont TitleFont = {"Arial", 17, false, clBlack};
inline const TFont FootFont = {"Arial", 12, false, clGray};
inline const TFont LegendFont = {"Arial", 13, false, clBlack};
inline const TFont TickFont = {"Arial", 12, false, clBlack};
inline const TFont AxisFont = {"Arial", 14, false, clBlack};

/// While it lives, Qt's notes about the platform it runs on (such as an
/// unset XDG_RUNTIME_DIR) are kept from the user; critical messages still
/// reach standard error.
class QuietQtNotes {
 public:
  QuietQtNotes();
  ~QuietQtNotes();
  QuietQtNotes(const QuietQtNotes&) = delete;
  QuietQtNotes& operator=(const QuietQtNotes&) = delete;

 private:
  QtMessageHandler previous_;
};

/// The application pictures are drawn in: offscreen, whatever display there
/// is or is not; null if one exists already (a test's own).
std::unique_ptr<QApplication> OffscreenPictureApplication();

/// A white chart of this size with this title (none if empty) and these
/// axis labels, in the pictures' fonts.
std::unique_ptr<TChart> NewPictureChart(int width, int height, const std::string& title,
                                        const std::string& across, const std::string& up);

/// The foot line broken into lines that each fit `width` pixels in the
/// foot font: after the ", " or "; " nearest the edge (a single item wider
/// than the picture stays whole). Lines already broken stay broken.
std::string FittedFoot(const std::string& text, int width);

/// Sets the chart's foot line, fitted to its width.
void SetPictureFoot(TChart& chart, const std::string& text);

/// Fixes the drawn range of one of the chart's axes, as its wrapper keeps
/// it and as QCustomPlot draws it, so that the chart can be drawn without
/// first being drawn to take its ranges.
void FixRange(TChart& chart, QCPAxis* axis, double low, double high);
