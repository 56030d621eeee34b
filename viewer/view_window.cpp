#include "viewer/view_window.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "profiles/parameter_table.h"
#include "profiles/shortest_text.h"
#include "store/output_file.h"
#include "store/output_paths.h"
#include "store/state_file.h"
#include "viewer/live_run.h"
#include "viewer/map_blocks.h"
#include "viewer/replay_file.h"

namespace {

constexpr int FrameMilliseconds = 16;
constexpr qint64 HistoryMilliseconds = 500;
constexpr qint64 StatusMilliseconds = 250;
// A run as fast as it can goes shares the processors with the window: the
// window's frames then take at most this share of one.
constexpr double FullSpeedDrawShare = 0.025;

/// The processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct PaceChoice {
  const char* label;
  double timePerSecond;  // 0: as fast as possible
};

constexpr PaceChoice Paces[] = {{"as fast as possible", 0},
                                {"1000 t per second", 1000},
                                {"100 t per second", 100},
                                {"10 t per second", 10},
                                {"1 t per second", 1}};

QCustomPlot* NewChart(const QString& x, const QString& y) {
  auto* chart = new QCustomPlot;
  chart->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  chart->xAxis->setLabel(x);
  chart->yAxis->setLabel(y);
  chart->setMinimumSize(320, 200);
  return chart;
}

QVector<double> ToQVector(const std::vector<double>& values) {
  return QVector<double>(values.begin(), values.end());
}

/// Gives `graph` the points of `values` from `from` on, after those it has.
void ExtendGraph(QCPGraph* graph, const std::vector<double>& t, const std::vector<double>& values,
                 size_t from) {
  const auto start = static_cast<std::ptrdiff_t>(from);
  const QVector<double> keys(t.begin() + start, t.end());
  const QVector<double> points(values.begin() + start, values.end());
  if (from == 0) {
    graph->setData(keys, points, true);
  } else {
    graph->addData(keys, points, true);
  }
}

/// A text from a file, or a path, as the window shows it: on one line and at
/// most `limit` characters, its middle elided. A file may hold a text of any
/// length and any markup, and a label would lay out every character of it.
QString ShownText(const std::string& text, qsizetype limit = 80) {
  // A character takes at most four bytes: the ends are all that can be shown.
  const size_t bytes = 4 * static_cast<size_t>(limit);
  QString shown =
      text.size() <= 2 * bytes
          ? QString::fromStdString(text)
          : QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes)) + QChar(0x2026) +
                QString::fromUtf8(text.data() + text.size() - bytes, static_cast<qsizetype>(bytes));
  shown = shown.simplified();
  if (shown.size() <= limit) return shown;
  const qsizetype tail = limit / 4;
  return shown.left(limit - tail - 1) + QChar(0x2026) + shown.right(tail);
}

QPushButton* NewButton(const QString& text) {
  auto* button = new QPushButton(text);
  // The space bar pauses the view; a focused button would take it.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

ViewWindow::ViewWindow(LiveRun* live, ReplayFile* replay)
    : live_(live), replay_(replay), pacer_(FullSpeedDrawShare) {
  setWindowTitle(live_ != nullptr ? "chainsim view: " + QString(live_->Request().profile.name)
                                  : "chainsim view: " + ShownText(replay_->Path()));
  auto* layout = new QVBoxLayout(this);
  parameters_ = new QLabel(ParameterText());
  parameters_->setTextFormat(Qt::PlainText);
  parameters_->setWordWrap(true);
  parameters_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(parameters_);
  chartArea_ = new QWidget;
  BuildCharts(chartArea_);
  layout->addWidget(chartArea_, 1);
  if (replay_ != nullptr) layout->addWidget(BuildReplayControls());
  layout->addWidget(BuildControls());
  status_ = new QLabel;
  status_->setTextFormat(Qt::PlainText);
  // A status text of another length must not lay the window out anew: that
  // would resize and redraw every chart at every frame.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(status_);
  resize(960, 720);

  connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  clock_.start();
  timer_.start(FrameMilliseconds);
  // The file was read when it was opened: the window shows what was read.
  if (replay_ != nullptr) ShowFile();
}

QString ViewWindow::ParameterText() const {
  const bool isLive = live_ != nullptr;
  const ModelParamsRecord params =
      isLive ? ModelParamsOf(live_->Request().profile) : replay_->Record().ModelParams;
  QString text =
      isLive ? QString(live_->Request().profile.name) : ShownText(replay_->Record().profile);
  for (const ParameterSpec& parameter : ModelParameters()) {
    text += QString("  %1=%2").arg(parameter.name,
                                   QString::fromStdString(ShortestText(parameter.ValueIn(params))));
  }
  std::string initial;
  if (!isLive) {
    initial = replay_->Record().initial;
  } else if (live_->Request().initial.text.empty()) {
    initial = SchemeName(live_->Request().profile.initialScheme);
  } else {
    initial = live_->Request().initial.text;
  }
  const std::string precision =
      isLive ? PrecisionName(live_->Request().precision) : replay_->Record().precision;
  text += QString("  --initial %1  --precision %2").arg(ShownText(initial), ShownText(precision));
  return text;
}

void ViewWindow::BuildCharts(QWidget* area) {
  auto* grid = new QGridLayout(area);
  grid->setContentsMargins(0, 0, 0, 0);
  // Sites are drawn from 1, as the run pictures draw them and as the axis says.
  charts_[0] = NewChart("site n + 1", "|b_n|²");
  charts_[1] = NewChart("site n + 1", "u_n");
  charts_[2] = NewChart("site n + 1", "t");
  charts_[3] = NewChart("t", "P (sites)");
  charts_[4] = NewChart("t", "energy");
  for (size_t i : {0u, 1u}) {
    charts_[i]->addGraph()->setPen(QPen(i == 0 ? Qt::blue : Qt::red));
    // A profile has a point a pixel column: a new width draws it anew.
    connect(charts_[i], &QCustomPlot::afterLayout, this, [this, i] {
      if (charts_[i]->axisRect()->width() != profileColumns_[i]) DrawFrame();
    });
  }
  map_ = new QCPColorMap(charts_[2]->xAxis, charts_[2]->yAxis);
  map_->setGradient(QCPColorGradient::gpThermal);
  map_->setInterpolate(false);
  // The map has as many cells as its rectangle has pixels: a new size of
  // the window draws it anew from the kept rows.
  connect(charts_[2], &QCustomPlot::afterLayout, this, [this] {
    if (charts_[2]->axisRect()->rect().size() == mapDrawnFor_) return;
    FillMap();
    // Its cells' edges moved with their number: the axes follow them.
    if (autoY_->isChecked()) charts_[2]->rescaleAxes();
  });

  QCustomPlot* spread = charts_[3];
  // A replay's series have at most two points a pixel column: a new width
  // draws them anew.
  connect(spread, &QCustomPlot::afterLayout, this, [this] {
    if (replay_ == nullptr || charts_[3]->axisRect()->width() == seriesColumns_) return;
    historyChanged_ = true;
    DrawHistory();
    charts_[4]->replot(QCustomPlot::rpQueuedReplot);
  });
  spread->addGraph()->setPen(QPen(Qt::darkGreen));
  spread->graph(0)->setName("P");
  spread->yAxis2->setVisible(true);
  spread->yAxis2->setLabel("peak |b_n|²");
  spread->addGraph(spread->xAxis, spread->yAxis2)->setPen(QPen(Qt::magenta));
  spread->graph(1)->setName("peak probability");
  spread->legend->setVisible(true);

  QCustomPlot* energies = charts_[4];
  const char* names[] = {"E_hop", "E_site", "E_coup", "E_osc", "E"};
  const QColor colors[] = {Qt::blue, Qt::darkYellow, Qt::red, Qt::darkCyan, Qt::black};
  for (int i = 0; i < 5; ++i) {
    energies->addGraph()->setPen(QPen(colors[i]));
    energies->graph(i)->setName(names[i]);
  }
  energies->legend->setVisible(true);

  for (size_t i = 2; i < 5; ++i) {
    auto* cursor = new QCPItemStraightLine(charts_[i]);
    cursor->setPen(QPen(QColor(0, 160, 0), 1, Qt::DashLine));
    cursors_[i - 1] = cursor;
  }
  for (QCustomPlot* chart : charts_) {
    // Zooming or dragging by hand fixes the axes; a double-click returns
    // them to the data.
    connect(chart, &QCustomPlot::mouseWheel, this, [this] { autoY_->setChecked(false); });
    connect(chart, &QCustomPlot::mousePress, this, [this] { autoY_->setChecked(false); });
    connect(chart, &QCustomPlot::mouseDoubleClick, this, [chart] {
      chart->rescaleAxes();
      chart->replot();
    });
  }
  grid->addWidget(charts_[0], 0, 0);
  grid->addWidget(charts_[1], 0, 1);
  grid->addWidget(charts_[2], 1, 0, 2, 1);
  grid->addWidget(charts_[3], 1, 1);
  grid->addWidget(charts_[4], 2, 1);
}

QWidget* ViewWindow::BuildControls() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  pause_ = NewButton(live_ != nullptr ? "Pause" : "Play");
  connect(pause_, &QPushButton::clicked, this, [this] { TogglePause(); });
  layout->addWidget(pause_);
  if (live_ != nullptr) {
    pace_ = new QComboBox;
    pace_->setFocusPolicy(Qt::NoFocus);
    for (const PaceChoice& choice : Paces) pace_->addItem(choice.label, choice.timePerSecond);
    // The command line's --pace, if it is none of the choices, is one more.
    const double pace = live_->Watcher().Pace();
    if (pace_->findData(pace) < 0) pace_->addItem(QString("%1 t per second").arg(pace), pace);
    pace_->setCurrentIndex(pace_->findData(pace));
    connect(pace_, &QComboBox::currentIndexChanged, this,
            [this](int index) { live_->Watcher().SetPace(pace_->itemData(index).toDouble()); });
    layout->addWidget(pace_);
    QPushButton* stop = NewButton("Stop");
    connect(stop, &QPushButton::clicked, this, [this] { live_->Stop(); });
    layout->addWidget(stop);
  }
  autoY_ = new QCheckBox("automatic axes");
  autoY_->setFocusPolicy(Qt::NoFocus);
  autoY_->setChecked(true);
  connect(autoY_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) return;
    historyChanged_ = true;
    DrawHistory();
    DrawFrame();
  });
  layout->addWidget(autoY_);
  layout->addStretch(1);
  QPushButton* png = NewButton("Export PNG…");
  connect(png, &QPushButton::clicked, this, [this] { AskExport("png"); });
  QPushButton* pdf = NewButton("Export PDF…");
  connect(pdf, &QPushButton::clicked, this, [this] { AskExport("pdf"); });
  QPushButton* next = NewButton("Continue as a new run…");
  connect(next, &QPushButton::clicked, this, [this] { AskContinue(); });
  for (QPushButton* button : {png, pdf, next}) layout->addWidget(button);
  return row;
}

QWidget* ViewWindow::BuildReplayControls() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal);
  // Empty until the file is read: its first reading then shows the last row.
  slider_->setRange(0, 0);
  connect(slider_, &QSlider::valueChanged, this, [this](int value) { ShowRow(value); });
  QPushButton* step = NewButton("Next row");
  connect(step, &QPushButton::clicked, this, [this] {
    playing_ = false;
    slider_->setValue(slider_->value() + 1);
  });
  QPushButton* reopen = NewButton("Reopen");
  connect(reopen, &QPushButton::clicked, this, [this] { Reopen(); });
  layout->addWidget(slider_, 1);
  layout->addWidget(step);
  layout->addWidget(reopen);
  return row;
}

void ViewWindow::TogglePause() {
  if (live_ != nullptr) {
    RunWatcher& watcher = live_->Watcher();
    watcher.SetPaused(!watcher.Paused());
    pause_->setText(watcher.Paused() ? "Continue" : "Pause");
  } else {
    playing_ = !playing_;
    if (playing_ && slider_->value() == slider_->maximum()) slider_->setValue(0);
    pause_->setText(playing_ ? "Pause" : "Play");
  }
  UpdateStatus();
}

void ViewWindow::Tick() {
  if (live_ != nullptr) {
    TakeLive();
  } else if (playing_) {
    if (slider_->value() == slider_->maximum()) {
      TogglePause();
    } else {
      slider_->setValue(slider_->value() + 1);
    }
  }
}

void ViewWindow::TakeLive() {
  const bool finished = live_->Finished();
  if (live_->Watcher().TakeNews(shown_, history_)) {
    historyChanged_ = true;
    frameWaiting_ = true;
  }
  if (frameWaiting_ && (finished || FrameDue())) DrawLive(finished);
  // The status line is read, not watched: a few times a second is enough,
  // and each new text is laid out and drawn anew.
  if (finished || clock_.elapsed() - statusShown_ >= StatusMilliseconds) UpdateStatus();
  if (finished && !ended_) {
    ended_ = true;
    if (runEnded_) runEnded_();
  }
}

bool ViewWindow::FrameDue() const {
  // A paused or paced run leaves the processors to the window.
  const RunWatcher& watcher = live_->Watcher();
  if (watcher.Paused() || watcher.Pace() > 0) return true;
  return pacer_.Due(static_cast<double>(clock_.nsecsElapsed()) * 1e-9);
}

void ViewWindow::DrawLive(bool finished) {
  frameWaiting_ = false;
  const double start = ThreadSeconds();
  // The map and the series cost far more to draw than the profiles and
  // change little between two frames: they follow twice a second.
  if (finished || clock_.elapsed() - historyDrawn_ >= HistoryMilliseconds) {
    historyDrawn_ = clock_.elapsed();
    DrawHistory();
  }
  // Painted at once, so that the frame's cost is all counted here.
  DrawFrame(QCustomPlot::rpImmediateRefresh);
  pacer_.Drawn(static_cast<double>(clock_.nsecsElapsed()) * 1e-9, ThreadSeconds() - start);
}

void ViewWindow::ShowRow(int row) {
  if (replay_->Rows() == 0) return;
  try {
    shown_ = replay_->FrameAt(static_cast<size_t>(row));
  } catch (const std::exception& error) {
    status_->setText(QString("cannot show row %1: ").arg(row) + ShownText(error.what(), 240));
    return;
  }
  DrawFrame();
  UpdateStatus();
}

void ViewWindow::Reopen() {
  try {
    replay_->Reopen();
  } catch (const std::exception& error) {
    status_->setText("cannot reopen: " + ShownText(error.what(), 240));
    return;
  }
  ShowFile();
}

void ViewWindow::ShowFile() {
  const int row = slider_->value();
  const bool atEnd = row == slider_->maximum();
  parameters_->setText(ParameterText());
  seriesDrawn_ = 0;
  historyChanged_ = true;
  DrawHistory();
  const int last = std::max(0, static_cast<int>(replay_->Rows()) - 1);
  const QSignalBlocker block(slider_);
  slider_->setRange(0, last);
  slider_->setValue(atEnd ? last : std::min(row, last));
  ShowRow(slider_->value());
}

const FrameHistory& ViewWindow::History() const {
  return replay_ != nullptr ? replay_->History() : history_;
}

void ViewWindow::DrawHistory() {
  if (!historyChanged_) return;
  historyChanged_ = false;
  historyReplot_ = true;
  FillMap();
  const FrameHistory& history = History();
  const std::vector<double>& t = history.Times();
  QCustomPlot* spread = Chart(ViewChart::Spread);
  QCustomPlot* energies = Chart(ViewChart::Energies);
  const std::pair<QCPGraph*, TimeSeries> graphs[] = {
      {spread->graph(0), TimeSeries::P},        {spread->graph(1), TimeSeries::PeakProbability},
      {energies->graph(0), TimeSeries::E_hop},  {energies->graph(1), TimeSeries::E_site},
      {energies->graph(2), TimeSeries::E_coup}, {energies->graph(3), TimeSeries::E_osc},
      {energies->graph(4), TimeSeries::E}};
  for (const auto& [graph, series] : graphs) {
    if (replay_ == nullptr) {
      // The series only grow while a run goes on: each draw adds what is new.
      ExtendGraph(graph, t, history.Series(series), seriesDrawn_);
      continue;
    }
    // A file's rows, a million or more, at most two points a pixel column:
    // every chart's redraw, at each slider move, goes through its points.
    seriesColumns_ = spread->axisRect()->width();
    const ProfilePoints points = EnvelopeOfBlocks(t, history.Series(series),
                                                  static_cast<size_t>(std::max(seriesColumns_, 1)));
    graph->setData(ToQVector(points.sites), ToQVector(points.values), true);
  }
  seriesDrawn_ = t.size();
  if (autoY_->isChecked()) {
    for (ViewChart which : {ViewChart::SpaceTime, ViewChart::Spread, ViewChart::Energies}) {
      Chart(which)->rescaleAxes();
    }
  }
}

void ViewWindow::FillMap() {
  const QSize pixels = charts_[2]->axisRect()->rect().size();
  mapDrawnFor_ = pixels;
  const FrameHistory& history = History();
  const auto& rows = history.MapRows();
  const MapBlocks blocks = LargestOfBlocks(rows, static_cast<size_t>(std::max(pixels.height(), 1)),
                                           static_cast<size_t>(std::max(pixels.width(), 1)));
  if (blocks.cells.empty()) return;
  const int sites = static_cast<int>(blocks.sites);
  const int count = static_cast<int>(blocks.rows);
  // A cell's centre is at the middle of the sites of its block.
  const double chainSites = static_cast<double>(history.MapSites());
  const double sitesPerCell = chainSites / sites;
  const double half = (sitesPerCell - 1) / 2;
  map_->data()->setSize(sites, count);
  map_->data()->setRange(QCPRange(1 + half, chainSites - half),
                         QCPRange(history.MapTimes().front(), history.MapTimes().back()));
  for (int r = 0; r < count; ++r) {
    const double* cells = &blocks.cells[static_cast<size_t>(r) * blocks.sites];
    for (int n = 0; n < sites; ++n) map_->data()->setCell(n, r, cells[n]);
  }
  map_->rescaleDataRange(true);
}

void ViewWindow::DrawFrame(QCustomPlot::RefreshPriority refresh) {
  // A replay moves the cursors at every row; a live run only when the map
  // and the series are drawn anew.
  const bool cursorsMoved = replay_ != nullptr;
  const bool historyDrawn = std::exchange(historyReplot_, false);
  // At most a point a pixel column: a chain of a million sites would
  // otherwise give the chart a million points to lay out at every frame.
  const auto columns = [this](ViewChart which) {
    return static_cast<size_t>(std::max(Chart(which)->axisRect()->width(), 1));
  };
  const auto draw = [&](ViewChart which, const std::vector<double>& values) {
    const ProfilePoints points = FarthestOfSiteBlocks(values, columns(which));
    Chart(which)->graph(0)->setData(ToQVector(points.sites), ToQVector(points.values), true);
  };
  draw(ViewChart::Probability, shown_.probability);
  // A file that keeps only the probability has no displacements to show.
  draw(ViewChart::Displacement, shown_.displacement);
  for (size_t i : {0u, 1u}) profileColumns_[i] = charts_[i]->axisRect()->width();
  cursors_[1]->point1->setCoords(0, shown_.t);
  cursors_[1]->point2->setCoords(1, shown_.t);
  for (size_t i : {2u, 3u}) {
    cursors_[i]->point1->setCoords(shown_.t, 0);
    cursors_[i]->point2->setCoords(shown_.t, 1);
  }
  if (autoY_->isChecked()) {
    Chart(ViewChart::Probability)->rescaleAxes();
    Chart(ViewChart::Displacement)->rescaleAxes();
  }
  for (ViewChart which : {ViewChart::Probability, ViewChart::Displacement}) {
    Chart(which)->replot(refresh);
  }
  if (cursorsMoved || historyDrawn) {
    for (ViewChart which : {ViewChart::SpaceTime, ViewChart::Spread, ViewChart::Energies}) {
      Chart(which)->replot(refresh);
    }
  }
}

void ViewWindow::UpdateStatus() {
  QString text;
  if (live_ != nullptr) {
    const qint64 now = clock_.elapsed();
    if (now - rateSince_ >= 1000) {
      if (rateStep_ >= 0) rate_ = (shown_.step - rateStep_) * 1000.0 / double(now - rateSince_);
      rateStep_ = shown_.step;
      rateSince_ = now;
    }
    const std::string end = live_->Finished() ? live_->EndWords() : live_->Watcher().End();
    const QString state = !end.empty()                ? QString::fromStdString(end)
                          : live_->Watcher().Paused() ? "paused"
                                                      : "running";
    text = QString("t=%1  step=%2  norm=%3  rate=%4 steps/s  %5")
               .arg(shown_.t, 0, 'f', 2)
               .arg(shown_.step)
               .arg(shown_.norm, 0, 'g', 10)
               .arg(rate_, 0, 'f', 0)
               .arg(state);
  } else {
    text = QString("t=%1  row=%2 of %3  norm=%4  end=%5  %6")
               .arg(shown_.t, 0, 'f', 2)
               .arg(shown_.step)
               .arg(replay_->Rows())
               .arg(shown_.norm, 0, 'g', 10)
               .arg(ShownText(replay_->Record().end))
               .arg(playing_ ? "playing" : "paused");
  }
  status_->setText(text);
  statusShown_ = clock_.elapsed();
}

bool ViewWindow::ExportTo(const QString& path, std::string* why) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const auto fail = [&](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (path.endsWith(".pdf", Qt::CaseInsensitive)) {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(chartArea_->size(), QPageSize::Point));
    writer.setPageMargins(QMarginsF());
    writer.setResolution(72);
    QPainter painter;
    if (!painter.begin(&writer) || (chartArea_->render(&painter), !painter.end())) {
      return fail("cannot draw the PDF");
    }
  } else if (!chartArea_->grab().save(&buffer, "PNG")) {
    return fail("cannot encode the PNG");
  }
  // Written as a run's files are: under a temporary name beside the file,
  // which takes its place only once every byte is written, so that a full
  // disk leaves the file that was there, never a cut one; a device such as
  // /dev/full is written where it is.
  const std::string name = path.toStdString();
  try {
    OutputClaim claim(NamedOutput{"--export", name}, true);
    OutputFile file(name, claim.TakeDescriptor());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file.stream());
    file.Close();
    claim.Publish();
  } catch (const OutputError& error) {
    return fail(error.what());
  }
  return true;
}

bool ViewWindow::ContinueAsNewRun(const QString& path) {
  if (shown_.state.empty()) {
    status_->setText("this row keeps no state: only a run's last row in its file has one");
    return false;
  }
  std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
  if (file == nullptr) {
    status_->setText("cannot write " + path);
    return false;
  }
  WriteStateFile(file, shown_.state);
  const bool written = std::ferror(file) == 0;
  if (std::fclose(file) != 0 || !written) {
    status_->setText("cannot write " + path);
    return false;
  }
  // A file's last row shows the run's final state, which stands after the
  // last refresh the file kept.
  const double t = replay_ != nullptr ? replay_->Record().finalT : shown_.t;
  status_->setText(QString("wrote the state at t=%1; run it on with --initial state:%2")
                       .arg(t, 0, 'f', 2)
                       .arg(path));
  return true;
}

void ViewWindow::AskExport(const char* suffix) {
  const QString path = QFileDialog::getSaveFileName(
      this, "Export the view", QString("view.") + suffix, QString("*.") + suffix);
  if (path.isEmpty()) return;
  if (std::string why; !ExportTo(path, &why)) status_->setText(ShownText(why, 240));
}

void ViewWindow::AskContinue() {
  const QString path =
      QFileDialog::getSaveFileName(this, "Continue this state as a new run", "state.txt");
  if (!path.isEmpty()) ContinueAsNewRun(path);
}

void ViewWindow::keyPressEvent(QKeyEvent* event) {
  // The charts and the slider leave the space bar to the window.
  if (event->key() != Qt::Key_Space) {
    QWidget::keyPressEvent(event);
    return;
  }
  TogglePause();
}

void ViewWindow::closeEvent(QCloseEvent* event) {
  if (live_ != nullptr) live_->Stop();
  event->accept();
}
