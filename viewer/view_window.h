#pragma once

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>

#include "viewer/frame_pacer.h"
#include "viewer/view_frame.h"

class LiveRun;
class ReplayFile;

/// The charts of the viewer, in the order the window lays them out.
enum class ViewChart { Probability, Displacement, SpaceTime, Spread, Energies, Count };

/// The viewer's window over a running chain (LiveRun) or a data file
/// (ReplayFile): the profiles, the growing space-time map, the time series,
/// their controls and a status line. It draws at most every 16 ms, from the
/// newest frame the run has published or the row the slider chose.
class ViewWindow : public QWidget {
 public:
  /// Exactly one of the two is given; the window does not own it.
  ViewWindow(LiveRun* live, ReplayFile* replay);

  QCustomPlot* Chart(ViewChart which) const { return charts_[static_cast<size_t>(which)]; }
  QSlider* Slider() const { return slider_; }
  QString StatusText() const { return status_->text(); }
  QString ParametersText() const { return parameters_->text(); }
  /// The frame on the charts now: the newest refresh taken, or the slider's row.
  const ViewFrame& Shown() const { return shown_; }
  /// The charts as they are on screen into a PNG or PDF file (by its
  /// suffix); false, with the reason in `why`, if it cannot be written,
  /// the file of that name then left as it was.
  bool ExportTo(const QString& path, std::string* why = nullptr);
  /// Writes the shown state as a state file for `--initial state:FILE`;
  /// false, with the reason in the status line, if there is none.
  bool ContinueAsNewRun(const QString& path);
  /// Called once the live run has ended (after its last frame is drawn).
  void OnRunEnded(std::function<void()> handler) { runEnded_ = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildCharts(QWidget* area);
  QWidget* BuildControls();
  QWidget* BuildReplayControls();
  void TogglePause();
  void Tick();
  void TakeLive();
  bool FrameDue() const;
  void DrawLive(bool finished);
  void ShowRow(int row);
  void Reopen();
  /// Shows the replayed file as it was last read: the map and the series
  /// anew, the slider over its rows, at the end if it was there.
  void ShowFile();
  void DrawHistory();
  /// The refreshes the map and the series draw: the live run's, or the
  /// replayed file's, held once.
  const FrameHistory& History() const;
  /// Gives the map the kept rows, reduced to the pixels of its rectangle.
  void FillMap();
  void DrawFrame(QCustomPlot::RefreshPriority refresh = QCustomPlot::rpQueuedReplot);
  void UpdateStatus();
  void AskExport(const char* suffix);
  void AskContinue();
  QString ParameterText() const;

  LiveRun* live_;
  ReplayFile* replay_;
  std::array<QCustomPlot*, static_cast<size_t>(ViewChart::Count)> charts_{};
  QCPColorMap* map_ = nullptr;
  int seriesColumns_ = 0;                          // the width a replay's series were reduced for
  std::array<int, 2> profileColumns_{};            // the widths the profiles were reduced for
  QSize mapDrawnFor_;                              // the rectangle the map's cells were reduced for
  std::array<QCPItemStraightLine*, 4> cursors_{};  // the time of the frame on the map and series
  QWidget* chartArea_ = nullptr;
  QLabel* parameters_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* pause_ = nullptr;
  QComboBox* pace_ = nullptr;
  QCheckBox* autoY_ = nullptr;
  QSlider* slider_ = nullptr;
  QTimer timer_;
  bool playing_ = false;
  ViewFrame shown_;
  FrameHistory history_;         // a live run's; a replay's is its file's (History())
  bool historyChanged_ = false;  // the history has rows the charts do not show yet
  bool historyReplot_ = false;   // the map and the series were drawn anew since the last replot
  qint64 historyDrawn_ = 0;      // when, on clock_
  size_t seriesDrawn_ = 0;       // the refreshes the series' graphs have
  bool frameWaiting_ = false;    // refreshes were taken that no frame shows yet
  FramePacer pacer_;
  qint64 statusShown_ = 0;  // when the status line was last written, on clock_
  bool ended_ = false;
  std::function<void()> runEnded_;
  // The rate of the status line: steps per second over the last second.
  int32_t rateStep_ = -1;
  qint64 rateSince_ = 0;
  double rate_ = 0;
  QElapsedTimer clock_;
};
