/*
 * TForm is a fixed-size top-level window with only a close box, filled with the given colour.
 * Outer sizes become client sizes by subtracting what the frame adds. Controls passed to
 * FillClient are reset to the client rectangle on every resize. While repaints are held, labels
 * and visible charts wait until ReleaseRepaints. An empty title is cleared on X once the window is
 * shown, and a close request runs OnClose through RunHandler before the close is accepted.
 */
#include "ui/platform/form.h"

#include <xcb/xcb.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#include "ui/platform/application.h"
#include "ui/platform/chart.h"
#include "ui/platform/label.h"
#include "ui/platform/xcb_atom.h"

namespace {

// Qt never leaves a window's title empty (it falls back on the program's
// name), so on X the title properties are emptied directly.
void ClearTitleOnX(WId window) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window);
  // A zero-length replace leaves WM_NAME present but empty.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      0, "");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, InternAtom(connection, "_NET_WM_NAME"),
                      InternAtom(connection, "UTF8_STRING"), 8, 0, "");
  xcb_flush(connection);
}

}  // namespace

TForm::TForm(QSize clientSize, TColor color)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QString());
  setFixedSize(clientSize);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ToQColor(color));
  setPalette(colours);
}

void TForm::SetOuterWidth(int width) {
  // Until the window manager has framed the window, frameGeometry equals geometry and the whole
  // width goes to the client; with a frame 8 pixels wide in all, an outer 480 gives a client 472.
  setFixedWidth(width - (frameGeometry().width() - geometry().width()));
}

void TForm::SetOuterHeight(int height) {
  setFixedHeight(height - (frameGeometry().height() - geometry().height()));
}

void TForm::ReleaseRepaints() {
  for (QLabel* label : findChildren<QLabel*>()) {
    if (auto* shown = dynamic_cast<TLabel*>(label)) shown->ShowPendingCaption();
  }
  for (QCustomPlot* plot : findChildren<QCustomPlot*>()) {
    auto* chart = dynamic_cast<TChart*>(plot);
    if (chart != nullptr && chart->isVisible()) chart->Redraw();
  }
  repaintsHeld_ = false;
}

void TForm::FillClient(QWidget* control) {
  clientFillers_.push_back(control);
  control->setGeometry(rect());
}

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* control : clientFillers_) control->setGeometry(rect());
}

void TForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (windowTitle().isEmpty()) ClearTitleOnX(winId());
}

void TForm::closeEvent(QCloseEvent* event) {
  RunHandler(OnClose);
  event->accept();
}
