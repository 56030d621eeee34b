/*
 * Holds the process's one Qt application: Initialize creates it, Run enters its event loop,
 * Terminate records the request and quits, and Finish destroys it. RunHandler sends every error an
 * event handler throws to ShowException.
 */
#include "ui/platform/application.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

TApplication Application;

TApplication::TApplication() = default;
TApplication::~TApplication() {
  // Without Finish the Qt application would be destroyed among the static
  // objects, after some of Qt's own: the process's end takes it instead.
  static_cast<void>(qtApplication_.release());
}

void TApplication::Initialize(int& argc, char** argv) {
  terminated_ = false;
  if (QApplication::instance() == nullptr) {
    qtApplication_ = std::make_unique<QApplication>(argc, argv);
  }
}

void TApplication::Run() {
  // A termination that came before the loop started is kept in terminated_, so Run returns at once
  // instead of waiting.
  if (terminated_) return;
  QApplication::exec();
}

void TApplication::Finish() { qtApplication_.reset(); }

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::ShowException(const std::string& message) {
  if (OnException) {
    OnException(message);
    return;
  }
  QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                        QString::fromStdString(message));
}

// An empty handler is skipped. A std::exception shows its what() text and any other thrown value
// shows an empty message, so nothing leaves the handler.
void RunHandler(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (const std::exception& error) {
    Application.ShowException(error.what());
  } catch (...) {
    Application.ShowException("");
  }
}
