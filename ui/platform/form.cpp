#include "ui/platform/form.h"

#include <QCloseEvent>

#include "ui/platform/application.h"
#include "ui/platform/chart.h"

TForm::TForm(int clientWidth, int clientHeight, TColor color)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QString());
  setFixedSize(clientWidth, clientHeight);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(color));
  setPalette(colours);
}

void TForm::SetOuterWidth(int width) {
  setFixedWidth(width - (frameGeometry().width() - geometry().width()));
}

void TForm::SetOuterHeight(int height) {
  setFixedHeight(height - (frameGeometry().height() - geometry().height()));
}

void TForm::HoldRepaints() { setUpdatesEnabled(false); }

void TForm::ReleaseRepaints() {
  for (QCustomPlot* plot : findChildren<QCustomPlot*>()) {
    auto* chart = dynamic_cast<TChart*>(plot);
    if (chart != nullptr && chart->isVisible()) chart->Redraw();
  }
  setUpdatesEnabled(true);
}

void TForm::FillClient(QWidget* control) {
  clientFillers_.push_back(control);
  control->setGeometry(rect());
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* control : clientFillers_) control->setGeometry(rect());
}

void TForm::closeEvent(QCloseEvent* event) {
  RunHandler(OnClose);
  event->accept();
}
