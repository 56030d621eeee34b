/*
 * TMemo keeps its lines in lines_ beside the edit box's own text, so Lines returns them without
 * reading the widget back.
 */
#include "ui/platform/memo.h"

TMemo::TMemo(QWidget* parent, const TFont& font) : QPlainTextEdit(parent) {
  setFont(ToQFont(font));
  QPalette colours = palette();
  colours.setColor(QPalette::Text, ToQColor(font.color));
  setPalette(colours);
}

void TMemo::Clear() {
  lines_.clear();
  clear();
}

void TMemo::AddLine(const std::string& line) {
  lines_.push_back(line);
  appendPlainText(QString::fromStdString(line));
}
