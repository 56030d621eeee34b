/*
 * TLabel lays each new caption out once into a QStaticText, sizes itself to it, and paints it over
 * its parent's background colour. While its TForm holds repaints, SetCaption only stores the text,
 * and ShowPendingCaption lays it out later.
 */
#include "ui/platform/label.h"

#include <QPainter>

#include "ui/platform/colors.h"
#include "ui/platform/form.h"

TLabel::TLabel(QWidget* parent, const TFont& font) : QLabel(parent), font_(font) {
  setFont(ToQFont(font));
  setContentsMargins(0, 0, 0, 0);
  SetFontColor(font.color);
}

void TLabel::SetCaption(const std::string& caption) {
  // Unchanged texts cost nothing: the run sets two labels at every refresh.
  if (caption == caption_ && !text().isEmpty()) return;
  caption_ = caption;
  // Laying a text out costs tens of microseconds: only for a picture.
  const auto* form = dynamic_cast<const TForm*>(window());
  captionPending_ = form != nullptr && form->RepaintsHeld();
  if (!captionPending_) ShowCaption();
}

void TLabel::ShowPendingCaption() {
  if (captionPending_) ShowCaption();
}

void TLabel::ShowCaption() {
  captionPending_ = false;
  setText(DisplayedText(caption_, font_));
  // The static text takes the displayed text, so a Symbol caption is laid out in Greek letters.
  shownText_.setText(text());
  shownText_.prepare(QTransform(), font());
  resize(sizeHint());
}

void TLabel::SetFontColor(TColor color) {
  font_.color = color;
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, ToQColor(color));
  setPalette(colours);
}

void TLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QWidget* owner = parentWidget();
  painter.fillRect(rect(), (owner != nullptr ? owner : this)->palette().color(QPalette::Window));
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawStaticText(0, 0, shownText_);
}
