#pragma once

#include <string>
#include <vector>

#include "ui/platform/chart.h"

/// The file formats a picture is written in: "png", "pdf", "svg".
using PictureFormats = std::vector<std::string>;

/// Reads --format's list "png,pdf,svg" (each at most once, at least one);
/// throws std::invalid_argument naming what it does not take.
PictureFormats ParsePictureFormats(const std::string& list);

/// The folder pictures go to, in the formats asked for. A picture that
/// cannot be written is noted and the others are still drawn, so that the
/// error names every one that is missing.
class PictureFolder {
 public:
  /// Without captions the pictures are drawn with no title and no foot line.
  PictureFolder(std::string folder, PictureFormats formats, bool captions = true);

  bool Captions() const { return captions_; }

  /// Writes the chart at its own size as STEM.png, STEM.pdf and STEM.svg,
  /// as many as were asked for. PDF and SVG keep lines and text as
  /// vectors. Each file is written under a temporary name and renamed
  /// when whole.
  void Save(TChart& chart, const std::string& stem);

  /// The files written; throws std::runtime_error naming every one that
  /// was not.
  std::vector<std::string> Names() const;

 private:
  std::string folder_;
  PictureFormats formats_;
  bool captions_;
  std::vector<std::string> names_;
  std::string failures_;
};

/// The chart in one format, as the bytes of its file; throws TFileError if
/// it cannot be encoded.
std::string EncodePicture(TChart& chart, const std::string& format);
