// chainsim-view: the window of `chainsim view`, which becomes this program.
// PROFILE [run options]: runs the simulation on a thread of its own and
// shows it while it runs; FILE.h5: replays a data file. Exit status: the
// run's as `chainsim run` gives it (0 also when the window is closed during
// the run), 2 bad usage or a file that cannot be replayed, 1 no display or
// a window that cannot be made, 128 + n after the stop signal n (SIGINT,
// SIGTERM, SIGHUP) in any state of the window.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/batch_run.h"
#include "cli/view_command.h"
#include "core/stop_token.h"
#include "profiles/run_settings.h"
#include "run/stop_signals.h"
#include "store/data_file_reader.h"
#include "ui/window_program.h"
#include "viewer/live_run.h"
#include "viewer/replay_file.h"
#include "viewer/view_window.h"

namespace {

int Say(int status, const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return status;
}

/// What the toolkit said while the application was being made: its
/// category and the message.
std::vector<std::pair<std::string, QString>> heldMessages;

/// A window that cannot be made (no such platform plugin, a display that
/// refuses the connection after all) is the toolkit's fatal error, which
/// would abort the program: it is said in one line, with the platform
/// layer's own reason, and the program ends with status 1.
void OneLineIfFatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string category = context.category != nullptr ? context.category : "";
  if (type != QtFatalMsg) {
    heldMessages.emplace_back(category, message);
    return;
  }
  QString reason = message;
  for (const auto& [from, said] : heldMessages) {
    if (from.starts_with("qt.qpa")) {
      reason = said;
      break;
    }
  }
  Say(ExitFailed,
      "view: the window cannot be made: " + reason.section('\n', 0, 0).simplified().toStdString());
  std::fflush(nullptr);
  std::_Exit(ExitFailed);
}

/// The application, made before anything is written, so that a window that
/// cannot be made leaves no file behind.
std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
  const QtMessageHandler previous = qInstallMessageHandler(OneLineIfFatal);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  for (const auto& [category, message] : std::exchange(heldMessages, {})) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
  return application;
}

/// Writes the export, then closes the window; a failed export makes the
/// program's status 1.
void ExportAndClose(ViewWindow& window, const std::string& path, int& status) {
  std::string why;
  if (!path.empty() && !window.ExportTo(QString::fromStdString(path), &why)) {
    Say(ExitFailed, "--export " + path + ": " + why);
    status = ExitFailed;
  }
  window.close();
}

/// How often the event loop looks for a stop signal: the handler can only
/// set a flag, and a paused or paced run sleeps until it is woken.
constexpr int StopSignalMilliseconds = 50;

/// Calls stop() on the loop's thread once the token's stop signal has
/// come, and at every look after it.
void OnStopSignal(QTimer& timer, const StopToken& token, const std::function<void()>& stop) {
  QObject::connect(&timer, &QTimer::timeout, [&token, stop] {
    if (token.Requested()) stop();
  });
  timer.start(StopSignalMilliseconds);
}

int Watch(int argc, char** argv, const ViewCommand& command) {
  CatchStopSignals();
  const StopToken signalled(StopSignalFlag());
  const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
  // The run starts before the window is built, as the window programs'
  // runs do: the window's construction then costs the run no time.
  LiveRun run(command.run, command.pace);
  ViewWindow window(&run, nullptr);
  int exportStatus = ExitCompleted;
  bool ended = false;
  window.OnRunEnded([&] {
    ended = true;
    if (command.exitAtEnd || !command.exportTo.empty() || signalled.Requested()) {
      ExportAndClose(window, command.exportTo, exportStatus);
    }
  });
  // A stop signal stops the run, paused or paced as it may be; its end
  // then closes the window as above, or the loop ends here if it has
  // ended already (also out of a dialog's loop).
  QTimer signalWatch;
  OnStopSignal(signalWatch, signalled, [&] {
    run.Stop();
    if (ended) QApplication::exit();
  });
  window.show();
  application->exec();
  run.Stop();
  const RunOutcome& outcome = run.Wait();
  const int runStatus = ReportRun(outcome);
  const int status = StopSignalReceived() != 0    ? StopSignalStatus()
                     : runStatus != ExitCompleted ? runStatus
                                                  : exportStatus;
  EndProcessIfMust(outcome, status);
  return status;
}

int Replay(int argc, char** argv, const ViewCommand& command) {
  CatchStopSignals();
  const StopToken signalled(StopSignalFlag());
  // The viewer only reads; a run that still writes the file holds HDF5's
  // lock on it, and its flushed rows are whole.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  std::unique_ptr<ReplayFile> file;
  try {
    file = std::make_unique<ReplayFile>(command.replay, &signalled);
  } catch (const DataFileError& error) {
    // As `chainsim plot` refuses it: a file that cannot be replayed is bad usage.
    if (StopSignalReceived() != 0) return StopSignalStatus();
    return Say(ExitUsage, error.what());
  }
  const std::unique_ptr<QApplication> application = MakeApplication(argc, argv);
  ViewWindow window(nullptr, file.get());
  int status = ExitCompleted;
  if (!command.exportTo.empty()) {
    QTimer::singleShot(0, &window, [&] { ExportAndClose(window, command.exportTo, status); });
  }
  QTimer signalWatch;
  OnStopSignal(signalWatch, signalled, [] { QApplication::exit(); });
  window.show();
  application->exec();
  if (StopSignalReceived() != 0) return StopSignalStatus();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<ViewCommand> command;
  try {
    command = ParseViewCommand(argc, argv);
  } catch (const UsageError& error) {
    return Say(ExitUsage, error.what());
  }
  if (!command) return ExitCompleted;
  if (!command->exportTo.empty() && !DisplayAvailable()) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!DisplayAvailable()) {
    return Say(ExitFailed,
               "view: no display to open the window on (DISPLAY is not set or not "
               "reachable)");
  }
  return command->replay.empty() ? Watch(argc, argv, *command) : Replay(argc, argv, *command);
}
