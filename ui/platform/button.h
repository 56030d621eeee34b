#pragma once

#include <QPushButton>
#include <functional>
#include <string>

#include "ui/platform/font.h"

/// A push button with a click handler.
class TButton : public QPushButton {
 public:
  TButton(QWidget* parent, const std::string& caption, const TFont& font);

  std::function<void()> OnClick;
};
