/*
 * TPanel is a sunken, centred QLabel with its own background colour; a click counts only when the
 * button is released inside the panel.
 */
#include "ui/platform/panel.h"

#include <QMouseEvent>

#include "ui/platform/application.h"

TPanel::TPanel(QWidget* parent, const std::string& caption, const TFont& font, TColor color)
    : QLabel(QString::fromStdString(caption), parent), caption_(caption) {
  setFont(ToQFont(font));
  setAlignment(Qt::AlignCenter);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(color));
  colours.setColor(QPalette::WindowText, ToQColor(font.color));
  setPalette(colours);
}

// Accepting the press makes this panel the one that receives the matching release.
void TPanel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (rect().contains(event->position().toPoint())) RunHandler(OnClick);
}
