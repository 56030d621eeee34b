#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "ui/platform/font.h"

/// A multi-line text box holding a list of lines.
class TMemo : public QPlainTextEdit {
 public:
  TMemo(QWidget* parent, const TFont& font);

  void Clear();
  void AddLine(const std::string& line);
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};
