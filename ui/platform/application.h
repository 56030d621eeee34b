#pragma once

#include <functional>
#include <memory>
#include <string>

class QApplication;

/// The application object: owns the Qt application, runs the event loop and
/// shows errors in the error box.
class TApplication {
 public:
  TApplication();
  ~TApplication();

  /// Creates the Qt application unless one exists; clears an earlier
  /// termination request.
  void Initialize(int& argc, char** argv);

  /// Runs the event loop until Terminate. A termination requested before
  /// (while the window was being constructed) makes it return at once: Qt's
  /// own quit does nothing before its loop runs.
  void Run();

  /// Destroys the Qt application, after the last window.
  void Finish();

  void Terminate();
  bool Terminated() const { return terminated_; }

  /// Handles every event pending now, input and repaints included.
  void ProcessMessages();

  /// Shows the message in the error box, or hands it to OnException if set.
  void ShowException(const std::string& message);

  std::function<void(const std::string&)> OnException;

 private:
  std::unique_ptr<QApplication> qtApplication_;
  bool terminated_ = false;
};

/// The one application object of the process.
extern TApplication Application;

/// Runs an event handler: an error it raises goes to the error box and the
/// program goes on.
void RunHandler(const std::function<void()>& handler);
