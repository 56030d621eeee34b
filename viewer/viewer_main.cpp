// chainsim-view: the window of `chainsim view`, which becomes this program.
// PROFILE [run options]: runs the simulation on a thread of its own and
// shows it while it runs; FILE.h5: replays a data file. Exit status: the
// run's as `chainsim run` gives it (0 also when the window is closed during
// the run), 2 bad usage, 1 no display or an unreadable file.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "profiles/run_settings.h"
#include "run/stop_signals.h"
#include "store/data_file_reader.h"
#include "ui/window_program.h"
#include "viewer/live_run.h"
#include "viewer/replay_file.h"
#include "viewer/view_command.h"
#include "viewer/view_window.h"

namespace {

int Say(int status, const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return status;
}

/// Writes the export, then closes the window; a failed export makes the
/// program's status 1.
void ExportAndClose(ViewWindow& window, const std::string& path, int& status) {
  if (!path.empty() && !window.ExportTo(QString::fromStdString(path))) {
    std::fprintf(stderr, "chainsim: error: --export %s: cannot write it\n", path.c_str());
    status = ExitFailed;
  }
  window.close();
}

int Watch(int argc, char** argv, const ViewCommand& command) {
  CatchStopSignals();
  // The run starts before the window is built, as the window programs'
  // runs do: the toolkit's start-up then costs the run no time.
  LiveRun run(command.run, command.pace);
  QApplication application(argc, argv);
  ViewWindow window(&run, nullptr);
  int exportStatus = ExitCompleted;
  window.OnRunEnded([&] {
    if (command.exitAtEnd || !command.exportTo.empty() || StopSignalReceived() != 0) {
      ExportAndClose(window, command.exportTo, exportStatus);
    }
  });
  window.show();
  application.exec();
  run.Stop();
  const int status = run.Wait();
  return status != ExitCompleted ? status : exportStatus;
}

int Replay(int argc, char** argv, const ViewCommand& command) {
  // The viewer only reads; a run that still writes the file holds HDF5's
  // lock on it, and its flushed rows are whole.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  std::unique_ptr<ReplayFile> file;
  try {
    file = std::make_unique<ReplayFile>(command.replay);
  } catch (const DataFileError& error) {
    return Say(ExitFailed, error.what());
  }
  QApplication application(argc, argv);
  ViewWindow window(nullptr, file.get());
  int status = ExitCompleted;
  if (!command.exportTo.empty()) {
    QTimer::singleShot(0, &window, [&] { ExportAndClose(window, command.exportTo, status); });
  }
  window.show();
  application.exec();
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
