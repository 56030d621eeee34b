#pragma once

#include <QLabel>
#include <functional>
#include <string>

#include "ui/platform/font.h"

/// A panel with a lowered inner bevel, a centred caption and a click handler.
class TPanel : public QLabel {
 public:
  TPanel(QWidget* parent, const std::string& caption, const TFont& font, TColor color);

  const std::string& Caption() const { return caption_; }

  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::string caption_;
};
