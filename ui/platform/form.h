#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "ui/platform/colors.h"

/// A top-level window with a fixed size, an empty title and only a close box.
/// Its size and place are the outer ones, frame and title bar included, as far
/// as the window manager has made the frame known.
class TForm : public QWidget {
 public:
  TForm(QSize clientSize, TColor color);

  void SetOuterWidth(int width);
  void SetOuterHeight(int height);
  int OuterWidth() const { return frameGeometry().width(); }
  int OuterHeight() const { return frameGeometry().height(); }

  /// Holds back every repaint of the window's contents: labels keep their
  /// new texts and charts their new points until ReleaseRepaints.
  void HoldRepaints() { repaintsHeld_ = true; }
  bool RepaintsHeld() const { return repaintsHeld_; }
  /// Gives the labels their kept texts and redraws the charts' pictures;
  /// those controls repaint at the next event processing, nothing else.
  void ReleaseRepaints();

  /// Makes the control follow the client area, whatever the window's size.
  void FillClient(QWidget* control);

  /// Runs on a close request; the window then hides.
  std::function<void()> OnClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<QWidget*> clientFillers_;
  bool repaintsHeld_ = false;
};
