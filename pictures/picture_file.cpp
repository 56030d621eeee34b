#include "pictures/picture_file.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

const char* const KnownFormats[] = {"png", "pdf", "svg"};

/// Lines and text kept as vectors: no pixel cache, and the chart's own
/// size in points, so that a PDF page is the picture's size.
void PaintVectors(TChart& chart, QPaintDevice& device) {
  QCPPainter painter;
  if (!painter.begin(&device)) throw TFileError("cannot paint the picture");
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  // Maps and colour bars are images: a PDF keeps them lossless (Flate)
  // rather than as JPEG, whose blur and ringing a paper's figure would show.
  painter.setRenderHint(QPainter::LosslessImageRendering);
  chart.toPainter(&painter, chart.width(), chart.height());
  painter.end();
}

QByteArray Encoded(TChart& chart, const std::string& format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (format == "png") {
    if (!chart.toPixmap(chart.width(), chart.height()).save(&buffer, "PNG")) {
      throw TFileError("cannot encode the PNG picture");
    }
  } else if (format == "pdf") {
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(chart.width(), chart.height()), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setCreator("chainsim");
    PaintVectors(chart, writer);
  } else {
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(chart.width(), chart.height()));
    generator.setViewBox(QRect(0, 0, chart.width(), chart.height()));
    generator.setTitle(QString::fromStdString(chart.Title()));
    PaintVectors(chart, generator);
  }
  return bytes;
}

}  // namespace

PictureFormats ParsePictureFormats(const std::string& list) {
  PictureFormats formats;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = std::min(list.find(',', start), list.size());
    const std::string format = list.substr(start, comma - start);
    if (std::find(std::begin(KnownFormats), std::end(KnownFormats), format) ==
        std::end(KnownFormats)) {
      throw std::invalid_argument("--format " + list + ": '" + format + "' is not png, pdf or svg");
    }
    if (std::find(formats.begin(), formats.end(), format) != formats.end()) {
      throw std::invalid_argument("--format " + list + ": " + format + " is named twice");
    }
    formats.push_back(format);
    start = comma + 1;
  }
  return formats;
}

std::string EncodePicture(TChart& chart, const std::string& format) {
  // A chart with series of its own takes its axes' ranges from them as it
  // is drawn; the others have theirs fixed (FixRange) and are drawn once.
  if (!chart.SeriesList().empty()) {
    chart.MarkChanged();
    chart.Redraw();
  }
  const QByteArray bytes = Encoded(chart, format);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

PictureFolder::PictureFolder(std::string folder, PictureFormats formats, bool captions)
    : folder_(std::move(folder)), formats_(std::move(formats)), captions_(captions) {}

void PictureFolder::Save(TChart& chart, const std::string& stem) {
  for (const std::string& format : formats_) {
    const std::string name = stem + "." + format;
    const std::string path = folder_ + "/" + name;
    try {
      const std::string bytes = EncodePicture(chart, format);
      // Written under a temporary name and renamed only once every byte is
      // on the disk: a full disk leaves the old picture or none, never a
      // cut one.
      QSaveFile file(QString::fromStdString(path));
      if (!file.open(QIODevice::WriteOnly)) {
        throw TFileError("Cannot create file \"" + path + "\". " +
                         file.errorString().toStdString());
      }
      errno = 0;
      if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
              static_cast<qint64>(bytes.size()) ||
          !file.commit()) {
        // Qt names a failed write "Unknown error"; the system's reason says more.
        throw TFileError("Cannot write file \"" + path + "\". " +
                         (errno != 0 ? std::strerror(errno) : file.errorString().toStdString()));
      }
      names_.push_back(name);
    } catch (const TFileError& error) {
      failures_ += (failures_.empty() ? "" : "; ") + std::string(error.what());
    }
  }
}

std::vector<std::string> PictureFolder::Names() const {
  if (!failures_.empty()) throw std::runtime_error(failures_);
  return names_;
}
