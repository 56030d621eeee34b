/*
 * Makes a Qt push button with caption and font; each click runs OnClick through RunHandler.
 */
#include "ui/platform/button.h"

#include "ui/platform/application.h"

TButton::TButton(QWidget* parent, const std::string& caption, const TFont& font)
    : QPushButton(QString::fromStdString(caption), parent) {
  setFont(ToQFont(font));
  connect(this, &QPushButton::clicked, this, [this] { RunHandler(OnClick); });
}
