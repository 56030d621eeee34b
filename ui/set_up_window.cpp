#include "ui/form1.h"

void TForm1::SetUpWindow() {
  show();
  SetOuterWidth(480);
  SetOuterHeight(look_.windowHeight);
  move(0, 0);
  Panel1->move(OuterWidth() - 120, Panel1->y());
  Panel1->hide();
  // The labels sit on Chart1, so these places are relative to it.
  if (look_.layout == WindowLayout::TwoPanel) {
    Label2->move(220, 144);
  } else {
    Label2->move(240, OuterHeight() - 60);
    Label11->move(140, OuterHeight() - 60);
  }
  if (watcher_ != nullptr) watcher_->SetUpWindow();
}
