#pragma once

#include <QLabel>
#include <QStaticText>
#include <string>

#include "ui/platform/font.h"

/// A text label. It sizes itself to its text and is opaque: it fills its
/// rectangle with its parent's background colour.
class TLabel : public QLabel {
 public:
  TLabel(QWidget* parent, const TFont& font);

  /// While the window holds its repaints the new text is only kept; the
  /// label takes it (and its size) when the window next shows a picture.
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  /// Takes a kept text into the label.
  void ShowPendingCaption();

  void SetFontColor(TColor color);
  TColor FontColor() const { return font_.color; }
  const TFont& Font() const { return font_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowCaption();

  std::string caption_;
  bool captionPending_ = false;
  TFont font_;
  // Laid out once per text: a label is repainted far more often than it changes.
  QStaticText shownText_;
};
