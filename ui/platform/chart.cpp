#include "ui/platform/chart.h"

#include <QBuffer>
#include <QByteArray>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

TChart::TChart(QWidget* parent) : QCustomPlot(parent), leftAxis_(yAxis), bottomAxis_(xAxis) {
  // The chart paints every pixel of its rectangle: nothing beneath it needs painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setNotAntialiasedElements(QCP::aeAll);
  setPlottingHints(QCP::phCacheLabels);
  setAutoAddPlottableToLegend(true);
  setLocale(QLocale::c());  // tick labels with "." in every locale
  axisRect()->setBackground(Qt::NoBrush);
  legend->setVisible(false);
  SetColor(clBtnFace);
}

void TChart::SetTitle(const std::string& text, const TFont& font) {
  title_ = text;
  if (titleElement_ == nullptr) {
    plotLayout()->insertRow(0);
    titleElement_ = new QCPTextElement(this);
    plotLayout()->addElement(0, 0, titleElement_);
  }
  titleElement_->setText(QString::fromStdString(text));
  titleElement_->setFont(ToQFont(font));
  titleElement_->setTextColor(ToQColor(font.color));
  MarkChanged();
}

void TChart::SetFoot(const std::string& text, const TFont& font, Qt::Alignment alignment) {
  foot_ = text;
  if (text.empty()) {
    if (footElement_ != nullptr) {
      plotLayout()->remove(footElement_);
      plotLayout()->simplify();
      footElement_ = nullptr;
    }
    MarkChanged();
    return;
  }
  if (footElement_ == nullptr) {
    const int row = plotLayout()->rowCount();
    plotLayout()->insertRow(row);
    footElement_ = new QCPTextElement(this);
    plotLayout()->addElement(row, 0, footElement_);
  }
  footElement_->setText(QString::fromStdString(text));
  footElement_->setFont(ToQFont(font));
  footElement_->setTextColor(ToQColor(font.color));
  footElement_->setTextFlags(static_cast<int>(alignment | Qt::AlignVCenter));
  MarkChanged();
}

void TChart::SetLegend(bool visible, const TFont& font, int swatchWidth) {
  legend->setVisible(visible);
  legend->setFont(ToQFont(font));
  legend->setTextColor(ToQColor(font.color));
  legend->setBorderPen(Qt::NoPen);
  legend->setBrush(Qt::NoBrush);
  legend->setIconSize(swatchWidth, swatchWidth);
  legend->setRowSpacing(0);
  axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
  MarkChanged();
}

void TChart::SetColor(TColor color) {
  color_ = color;
  setBackground(QBrush(ToQColor(color)));
  // Labels on the chart fill their rectangles with this colour.
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(color));
  setPalette(colours);
  MarkChanged();
}

TFastLineSeries* TChart::AddFastLineSeries(const std::string& name, TColor color) {
  auto* series = new TFastLineSeries(this, name, color);
  series_.push_back(series);
  return series;
}

TLineSeries* TChart::AddLineSeries(const std::string& name, TColor color, bool stairs) {
  auto* series = new TLineSeries(this, name, color, stairs);
  series_.push_back(series);
  return series;
}

void TChart::ApplyAxisRanges() {
  bool foundKeys = false;
  bool foundValues = false;
  QCPRange keys;
  QCPRange values;
  for (const TChartSeries* series : series_) {
    bool found = false;
    const QCPRange k = series->getKeyRange(found);
    if (found) {
      keys = foundKeys ? QCPRange(std::min(keys.lower, k.lower), std::max(keys.upper, k.upper)) : k;
      foundKeys = true;
    }
    const QCPRange v = series->getValueRange(found);
    if (found) {
      values = foundValues
                   ? QCPRange(std::min(values.lower, v.lower), std::max(values.upper, v.upper))
                   : v;
      foundValues = true;
    }
  }
  bottomAxis_.ApplyRange(foundKeys, keys.lower, keys.upper);
  leftAxis_.ApplyRange(foundValues, values.lower, values.upper);
}

void TChart::Redraw() {
  if (!changed_) return;
  changed_ = false;
  ApplyAxisRanges();
  replot(rpQueuedRefresh);
}

void TChart::SaveToBitmapFile(const std::string& fileName) { SaveToFile(fileName, "BMP"); }

void TChart::SaveToPngFile(const std::string& fileName) { SaveToFile(fileName, "PNG"); }

void TChart::SaveToFile(const std::string& fileName, const char* format) {
  // Written under a temporary name and renamed only once every byte is on
  // the disk: a full disk leaves the old picture or none, never a cut one.
  QSaveFile file(QString::fromStdString(fileName));
  if (!file.open(QIODevice::WriteOnly)) {
    throw TFileError("Cannot create file \"" + fileName + "\". " +
                     file.errorString().toStdString());
  }
  ApplyAxisRanges();
  // A hidden chart is drawn all the same, at its own size. It is encoded in
  // memory, where the encoder cannot fail halfway, so that a write error is
  // the file's alone and reported once.
  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!toPixmap(width(), height()).save(&buffer, format)) {
    throw TFileError("Cannot encode file \"" + fileName + "\"");
  }
  errno = 0;
  if (file.write(encoded) != encoded.size() || !file.commit()) {
    // Qt names a failed write "Unknown error"; the system's reason says more.
    throw TFileError("Cannot write file \"" + fileName + "\". " +
                     (errno != 0 ? std::strerror(errno) : file.errorString().toStdString()));
  }
}
