#pragma once

#include <qcustomplot.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ui/platform/chart_axis.h"
#include "ui/platform/chart_series.h"
#include "ui/platform/font.h"

/// Raised when a picture file cannot be created or written.
class TFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A chart panel: title, foot, legend, a left and a bottom axis, and series
/// drawn in 2-D over a clear back wall on the chart's background colour.
/// Works inside a window or on its own (without a parent) for pictures.
class TChart : public QCustomPlot {
 public:
  explicit TChart(QWidget* parent = nullptr);

  void SetTitle(const std::string& text, const TFont& font);
  const std::string& Title() const { return title_; }
  /// A foot line under the chart; an empty text removes it.
  void SetFoot(const std::string& text, const TFont& font, Qt::Alignment alignment);
  const std::string& Foot() const { return foot_; }

  /// The legend at the chart's top left, one entry per series.
  void SetLegend(bool visible, const TFont& font, int swatchWidth);

  void SetColor(TColor color);
  TColor Color() const { return color_; }

  TChartAxis& LeftAxis() { return leftAxis_; }
  TChartAxis& BottomAxis() { return bottomAxis_; }

  TFastLineSeries* AddFastLineSeries(const std::string& name, TColor color);
  TLineSeries* AddLineSeries(const std::string& name, TColor color, bool stairs);
  const std::vector<TChartSeries*>& SeriesList() const { return series_; }

  /// Draws the chart at its own size into a Windows bitmap file, replacing
  /// an existing one; throws TFileError if the file cannot be written.
  void SaveToBitmapFile(const std::string& fileName);
  void SaveToPngFile(const std::string& fileName);

  /// Series or settings changed since the last picture.
  void MarkChanged() { changed_ = true; }
  /// Draws the picture anew if anything changed; the widget repaints at the
  /// next event processing.
  void Redraw();

 private:
  void ApplyAxisRanges();
  void SaveToFile(const std::string& fileName, const char* format);

  TChartAxis leftAxis_;
  TChartAxis bottomAxis_;
  QCPTextElement* titleElement_ = nullptr;
  QCPTextElement* footElement_ = nullptr;
  std::string title_;
  std::string foot_;
  TColor color_ = clBtnFace;
  std::vector<TChartSeries*> series_;
  bool changed_ = true;
};
