// The viewer's window in this process, on an X server of the test's own,
// driven by key, wheel and mouse events as a user gives them.
#include "viewer/view_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/run_settings.h"
#include "service/run_service.h"
#include "store/data_file_reader.h"
#include "store/data_layout.h"
#include "store/hdf5_support.h"
#include "store/initial_option.h"
#include "tests/support/missing_component.h"
#include "tests/support/process.h"
#include "tests/ui/xvfb_server.h"
#include "tests/viewer/damaged_file.h"
#include "viewer/live_run.h"
#include "viewer/replay_file.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// Handles the window's events until `condition` holds or `limit` passes.
template <typename Condition>
bool ProcessUntil(Condition condition, std::chrono::milliseconds limit) {
  // Each pass lets Qt handle events for at most 20 ms, tests the condition, then waits 10 ms,
  // during which qWait also handles events. The condition is tested once more after the deadline,
  // so a state reached in the last wait still counts; with a zero limit the loop is skipped and
  // only that final test runs.
  for (const auto end = Clock::now() + limit; Clock::now() < end;) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (condition()) return true;
    QTest::qWait(10);
  }
  return condition();
}

void ProcessFor(std::chrono::milliseconds span) {
  ProcessUntil([] { return false; }, span);
}

RunRequest RequestFor(const char* profile, const std::vector<std::string>& settings) {
  RunRequest request;
  request.profile = *FindProfile(profile);
  // Settings are applied one after another, in the order given, to the profile held by the
  // request.
  for (const std::string& setting : settings) ApplySetting(request.profile, setting);
  return request;
}

/// The times of the refreshes in a --records file, one per line after the header.
std::vector<double> RecordedTimes(const std::string& path) {
  std::ifstream records(path);
  std::string line;
  // The first line is the header and is dropped.
  std::getline(records, line);
  std::vector<double> times;
  while (std::getline(records, line)) {
    std::istringstream fields(line);
    // Only the first two comma fields are read: the step, which is ignored, and the time. A line
    // without a second field leaves t empty, and std::stod throws std::invalid_argument on it.
    std::string step, t;
    std::getline(fields, step, ',');
    std::getline(fields, t, ',');
    times.push_back(std::stod(t));
  }
  return times;
}

/// A short run of chainsim71 with every field, and its records to compare with.
struct RunFiles {
  // Members start in declaration order, so the folder exists before data and records take paths
  // inside it.
  TempFolder folder;
  std::string data = folder.File("run.h5");
  std::string records = folder.File("records.csv");

  RunFiles() {
    RunRequest request = RequestFor("chainsim71", {"Max_t=40"});
    request.output = data;
    request.fields = DataFields::All;
    request.records = records;
    // The run goes through to its end here, before the test body; a run that does not complete
    // marks the test failed but still leaves the object built.
    EXPECT_EQ(ExecuteRun(request).end, RunEnd::Completed);
  }
};

// All tests share one Xvfb server and one QApplication, made once for the suite.
class ViewWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new XvfbServer;
    // With no server, no application is made; SetUp then skips or fails every test before it
    // touches Qt.
    if (!server_->Running()) return;
    // DISPLAY and the xcb platform must be set before QApplication is constructed, because it
    // connects to the display at that point.
    setenv("DISPLAY", server_->Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of this function.
    static int argc = 1;
    static char name[] = "view_window_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    // The application goes before the server it is connected to; either may be null, and deleting
    // null does nothing.
    delete application_;
    delete server_;
  }
  void SetUp() override {
    if (!server_->Running())
      SKIP_OR_FAIL_FOR_MISSING("no Xvfb could be started: " << server_->Failure());
  }

  static void Show(ViewWindow& window) {
    window.show();
    // Waits until the X server has mapped and exposed the window, so later events reach a visible
    // widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  static XvfbServer* server_;
  static QApplication* application_;
};

XvfbServer* ViewWindowTest::server_ = nullptr;
QApplication* ViewWindowTest::application_ = nullptr;

/// The rows a reading of a data file gave, as they were then.
struct RowsRead {
  std::vector<double> t;
  // The probabilities of every row, flattened row after row.
  std::vector<double> probability;
  // One value of P per row.
  std::vector<double> P;
};

/// Every row of the replay as it shows them, each read when it is shown.
RowsRead RowsOf(ReplayFile& replay) {
  // t and P are taken as the replay holds them at this call; the probabilities are then fetched
  // frame by frame, so 3 rows of 101 sites give 303 values in row order.
  RowsRead rows{replay.Record().t, {}, replay.History().Series(TimeSeries::P)};
  for (size_t row = 0; row < replay.Rows(); ++row) {
    const std::vector<double> probability = replay.FrameAt(row).probability;
    rows.probability.insert(rows.probability.end(), probability.begin(), probability.end());
  }
  return rows;
}

/// Whether `prefix` is the first rows of `whole`, value for value.
void ExpectPrefixOf(const RowsRead& prefix, const RunRecord& whole, size_t sites) {
  // The prefix length is its count of times; with 5 rows and 101 sites, the checks below need 505
  // probabilities and 5 values of P.
  const size_t rows = prefix.t.size();
  ASSERT_LE(rows, whole.Rows());
  // A row caught half written would lack its probabilities or its series.
  ASSERT_EQ(prefix.probability.size(), rows * sites);
  ASSERT_EQ(prefix.P.size(), rows);
  // Each three-iterator std::equal compares the whole prefix against the start of the finished
  // record, whose length the row check above bounds.
  EXPECT_TRUE(std::equal(prefix.t.begin(), prefix.t.end(), whole.t.begin()));
  EXPECT_TRUE(
      std::equal(prefix.probability.begin(), prefix.probability.end(), whole.probability.begin()));
  EXPECT_TRUE(std::equal(prefix.P.begin(), prefix.P.end(), whole.P.begin()));
}

QPushButton* ButtonOf(ViewWindow& window, const QString& text) {
  // findChildren searches all descendants, not only direct children; the first button whose text
  // matches exactly is returned, and nullptr means there is none.
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

/// Where a key goes: the widget with the focus, as for a user's key.
QWidget* KeyTarget(ViewWindow& window) {
  QWidget* focus = QApplication::focusWidget();
  // focusWidget is null when no widget of the application has the focus; the key then goes to the
  // window itself.
  return focus != nullptr ? focus : &window;
}

TEST_F(ViewWindowTest, SpaceStopsTheStepCountAndStartsItAgain) {
  LiveRun run(RequestFor("chainsim101", {}));
  ViewWindow window(&run, nullptr);
  Show(window);
  // A shown step above zero means the run has started and the window follows it.
  ASSERT_TRUE(ProcessUntil([&] { return window.Shown().step > 0; }, 20s)) << "no refresh shown";

  QTest::keyClick(KeyTarget(window), Qt::Key_Space);
  // The run holds at its next refresh; the window then shows that one.
  int32_t held = -1;
  // held starts at -1, so the first sample never matches. Each pass samples the step and waits 100
  // ms, and the condition holds once two samples in a row agree; steps of 40, 41, 41 hold at the
  // third sample.
  ASSERT_TRUE(ProcessUntil(
      [&] {
        const bool same = window.Shown().step == held;
        held = window.Shown().step;
        QTest::qWait(100);
        return same;
      },
      10s))
      << "the step count still advances";
  // Another half second without a change shows that the hold lasts, rather than being a slow
  // refresh.
  ProcessFor(500ms);
  EXPECT_EQ(window.Shown().step, held);
  EXPECT_TRUE(window.StatusText().contains("paused")) << window.StatusText().toStdString();
  // The trailing space keeps step=12 from matching a status that says step=123.
  EXPECT_TRUE(window.StatusText().contains(QString("step=%1 ").arg(held)))
      << window.StatusText().toStdString();

  QTest::keyClick(KeyTarget(window), Qt::Key_Space);
  EXPECT_TRUE(ProcessUntil([&] { return window.Shown().step > held; }, 10s))
      << "the step count stays at " << held;
  EXPECT_TRUE(window.StatusText().contains("running")) << window.StatusText().toStdString();
}

TEST_F(ViewWindowTest, ARunThatFailsSaysWhyOnTheStatusLine) {
  TempFolder folder;
  RunRequest request = RequestFor("chainsim71", {"Max_t=2"});
  // The output lies in folders that do not exist, so the run cannot create its file.
  request.output = folder.File("no/such/folder/run.h5");
  LiveRun run(request);
  ViewWindow window(&run, nullptr);
  Show(window);
  // Waits both for the run to finish and for the window to say failed, whichever comes later.
  ASSERT_TRUE(
      ProcessUntil([&] { return run.Finished() && window.StatusText().contains("failed"); }, 20s))
      << window.StatusText().toStdString();
  EXPECT_TRUE(window.StatusText().contains("failed: cannot create"))
      << window.StatusText().toStdString();
  EXPECT_TRUE(window.StatusText().contains("no folder")) << window.StatusText().toStdString();
  // Wait returns the run's result; a file that cannot be created is reported as Refused.
  EXPECT_EQ(run.Wait().failure, RunFailure::Refused);
}

struct SliderCase {
  const char* name;
  std::vector<Qt::Key> keys;
  int row;  // -1: the last row
};

TEST_F(ViewWindowTest, ASliderMoveShowsTheRowOfThatTime) {
  RunFiles files;
  const std::vector<double> times = RecordedTimes(files.records);
  ReplayFile replay(files.data);
  // times[row] below is right only if the replay and the records list the same rows.
  ASSERT_EQ(replay.Rows(), times.size());
  ViewWindow window(nullptr, &replay);
  Show(window);
  QSlider* slider = window.Slider();
  slider->setFocus();
  const int last = static_cast<int>(times.size()) - 1;
  // More than 20 rows keep row 3 and last - 1 apart, so each case checks a distinct row.
  ASSERT_GT(last, 20);
  // The cases run in turn on one slider, so each begins with End or Home to be free of the case
  // before it.
  const SliderCase cases[] = {
      {"End goes to the last row", {Qt::Key_End}, -1},
      {"Home goes to the first", {Qt::Key_End, Qt::Key_Home}, 0},
      {"each Right is one row on", {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, 3},
      {"Page Up is a page of rows on", {Qt::Key_Home, Qt::Key_PageUp}, slider->pageStep()},
      {"Left from the end is the row before", {Qt::Key_End, Qt::Key_Left}, last - 1},
  };
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (Qt::Key key : c.keys) QTest::keyClick(slider, key);
    const int row = c.row < 0 ? last : c.row;
    // The window gets 50 ms to follow the slider's new value before it is read.
    ProcessFor(50ms);
    EXPECT_EQ(window.Shown().t, times[row]);
    // The time is printed with two decimals and a space after it, so 3.14159 shows as "t=3.14 ";
    // the row is zero-based out of the count, so the last of 50 rows reads "row=49 of 50".
    EXPECT_TRUE(window.StatusText().contains(QString("t=%1 ").arg(times[row], 0, 'f', 2)))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().contains(QString("row=%1 of %2").arg(row).arg(times.size())))
        << window.StatusText().toStdString();
  }
}

TEST_F(ViewWindowTest, TheWheelZoomsAnAxisAndADoubleClickReturnsItToTheData) {
  RunFiles files;
  ReplayFile replay(files.data);
  ViewWindow window(nullptr, &replay);
  Show(window);
  QCustomPlot* chart = window.Chart(ViewChart::Probability);
  const QCPRange before = chart->xAxis->range();
  const QPointF centre(chart->width() / 2.0, chart->height() / 2.0);
  // An angle delta of 120 is one wheel notch forward, sent at the chart's centre.
  QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart, &wheel);
  const QCPRange zoomed = chart->xAxis->range();
  // A forward notch narrows the site axis and lifts its lower end, zooming in around the centre.
  EXPECT_LT(zoomed.size(), before.size());
  EXPECT_GT(zoomed.lower, before.lower);

  // A double click restores the full site axis, from site 1 to N, because sites are drawn from
  // one.
  QTest::mouseDClick(chart, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  EXPECT_EQ(chart->xAxis->range().lower, 1);
  EXPECT_EQ(chart->xAxis->range().upper, replay.Record().ModelParams.N);
}

TEST_F(ViewWindowTest, AZoomDuringARunStaysWhileTheRunGoesOn) {
  LiveRun run(RequestFor("chainsim101", {}));
  ViewWindow window(&run, nullptr);
  Show(window);
  QCustomPlot* chart = window.Chart(ViewChart::Probability);
  // The zoom must happen while the run still draws, so the test waits for a drawn profile and then
  // checks that the run is not over.
  ASSERT_TRUE(ProcessUntil([&] { return chart->graph(0)->dataCount() > 0; }, 20s))
      << "no profile drawn";
  ASSERT_FALSE(run.Finished()) << "no profile drawn while the run went on";
  const QPointF centre(chart->width() / 2.0, chart->height() / 2.0);
  QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart, &wheel);
  const QCPRange x = chart->xAxis->range();
  const QCPRange y = chart->yAxis->range();
  // The value of the point at index 50 of the profile; a change in it marks a later refresh.
  const auto drawnMiddle = [&] { return chart->graph(0)->data()->at(50)->value; };
  const double zoomedOn = drawnMiddle();

  // After a redraw, the axes must still hold the zoomed ranges instead of being fitted to the new
  // data.
  ASSERT_TRUE(ProcessUntil([&] { return drawnMiddle() != zoomedOn; }, 20s))
      << "no profile drawn after the zoom";
  EXPECT_EQ(chart->xAxis->range(), x);
  EXPECT_EQ(chart->yAxis->range(), y);
}

TEST_F(ViewWindowTest, AFileBeingWrittenShowsItsFlushedRowsAndReopensToMore) {
  // A run writing its file holds HDF5's lock on it; the viewer reads
  // without one, as chainsim view does.
  setenv("HDF5_USE_FILE_LOCKING", "FALSE", 1);
  TempFolder folder;
  const std::string data = folder.File("growing.h5");
  // A whole chainsim101 flushes its rows every 100 ms for several seconds.
  ChildProcess writer({CHAINSIM_BIN, "run", "chainsim101", "--quiet", "--output", data});
  // The child process creates the file some time after it starts, so nothing is opened until the
  // file exists.
  ASSERT_TRUE(ProcessUntil([&] { return FileExists(data); }, 30s)) << writer.Stderr();
  ReplayFile replay(data);
  ViewWindow window(nullptr, &replay);
  Show(window);
  QPushButton* reopen = ButtonOf(window, "Reopen");
  ASSERT_NE(reopen, nullptr);
  // Clicks Reopen on every pass of ProcessUntil until the replay holds more than the given count
  // of rows, or 30 s pass.
  const auto reopenUntilMoreThan = [&](size_t rows) {
    return ProcessUntil(
        [&] {
          QTest::mouseClick(reopen, Qt::LeftButton);
          return replay.Rows() > rows;
        },
        30s);
  };

  ASSERT_TRUE(reopenUntilMoreThan(0)) << "no row flushed";
  const RowsRead first = RowsOf(replay);
  // Poll has a value once the writer has exited; the writer must still be running, so the rows
  // read were those of a file still being written.
  ASSERT_FALSE(writer.Poll().has_value()) << "the run ended before the file was read";
  // The number of values per row in the probabilities, used to split the flat arrays.
  const size_t sites = 101;
  const int last = static_cast<int>(first.t.size()) - 1;
  // After a reopen, the slider spans every row read and stands at the last one.
  EXPECT_EQ(window.Slider()->maximum(), last);
  EXPECT_EQ(window.Slider()->value(), last);
  EXPECT_EQ(window.Shown().t, first.t.back());
  EXPECT_TRUE(window.StatusText().contains(QString("row=%1 of %2").arg(last).arg(last + 1)))
      << window.StatusText().toStdString();

  ASSERT_TRUE(reopenUntilMoreThan(first.t.size())) << "no row flushed after " << first.t.size();
  const RowsRead second = RowsOf(replay);
  // The slider stayed at the end, which is now further on.
  EXPECT_EQ(window.Slider()->maximum(), static_cast<int>(second.t.size()) - 1);
  EXPECT_EQ(window.Shown().t, second.t.back());
  const std::vector<double> shown = window.Shown().probability;

  // Waits up to 120 s for the writer's exit code 0 before the finished file is read in full.
  ASSERT_EQ(writer.Wait(120s), 0) << writer.Stderr();
  const RunRecord whole = ReadRunRecord(data);
  EXPECT_EQ(whole.end, "completed");
  EXPECT_GT(whole.Rows(), second.t.size());
  EXPECT_GE(whole.finalT, whole.t.back());
  // The final state keeps 4 values per site, which is 404 for 101 sites.
  EXPECT_EQ(whole.finalState.size(), 4 * sites);
  // Both readings, taken while the file grew, must be the first rows of the finished file, value
  // for value.
  for (const RowsRead* read : {&first, &second}) {
    SCOPED_TRACE(read == &first ? "first reading" : "second reading");
    ExpectPrefixOf(*read, whole, sites);
  }
  // The start of the second reading's last row in the flat array: with 30 rows read, it lies 29 *
  // 101 = 2929 values in.
  const auto row = whole.probability.begin() + (second.t.size() - 1) * sites;
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), row, row + sites))
      << "the charts show another row than the file's last";
}

TEST_F(ViewWindowTest, ExportsTheViewAndContinuesTheLastStateAsANewRun) {
  RunFiles files;
  ReplayFile replay(files.data);
  ViewWindow window(nullptr, &replay);
  Show(window);
  // End shows the last row, the only one a new run can continue from.
  QTest::keyClick(window.Slider(), Qt::Key_End);

  const std::string png = files.folder.File("view.png");
  ASSERT_TRUE(window.ExportTo(QString::fromStdString(png)));
  const QImage image(QString::fromStdString(png));
  // The exported picture is at least twice as wide as the probability chart on screen.
  EXPECT_GE(image.width(), window.Chart(ViewChart::Probability)->width() * 2);
  const std::string pdf = files.folder.File("view.pdf");
  ASSERT_TRUE(window.ExportTo(QString::fromStdString(pdf)));
  // A PDF file begins with the bytes %PDF-.
  EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");

  const std::string state = files.folder.File("state.txt");
  // The state written must parse back, through a state: initial condition, into the file's final
  // state.
  ASSERT_TRUE(window.ContinueAsNewRun(QString::fromStdString(state)));
  const InitialChoice initial = ParseInitial("state:" + state);
  EXPECT_EQ(initial.condition.state, replay.Record().finalState);
  // The final state stands after the last refresh the file kept, and the
  // message names its own time.
  ASSERT_NE(replay.Record().t.back(), replay.Record().finalT);
  // The time is printed with two decimals and closed by a semicolon.
  EXPECT_TRUE(window.StatusText().startsWith(
      "wrote the state at t=" + QString::number(replay.Record().finalT, 'f', 2) + ";"))
      << window.StatusText().toStdString();

  // A row before the last keeps no state to go on from.
  QTest::keyClick(window.Slider(), Qt::Key_Home);
  EXPECT_FALSE(window.ContinueAsNewRun(QString::fromStdString(files.folder.File("early.txt"))));
  EXPECT_FALSE(FileExists(files.folder.File("early.txt")));
}

TEST_F(ViewWindowTest, TheParameterLineIsTheOpenFilesInTheirShortestText) {
  RunFiles files;
  ReplayFile replay(files.data);
  ViewWindow window(nullptr, &replay);
  Show(window);
  // The two spaces on each side keep N=71 from matching a longer value such as N=710.
  EXPECT_TRUE(window.ParametersText().contains("  eta=0.8  "))
      << window.ParametersText().toStdString();
  EXPECT_TRUE(window.ParametersText().contains("  N=71  "))
      << window.ParametersText().toStdString();

  // Replaced by a run of another size, length and arithmetic, then reopened.
  RunRequest request = RequestFor("chainsim71", {"N=37", "Max_t=20"});
  // Double precision differs from the first file, so the reopened line must now name it.
  request.precision = Precision::Double;
  request.output = files.folder.File("other.h5");
  ASSERT_EQ(ExecuteRun(request).end, RunEnd::Completed);
  // The new file is moved over the path the replay has open; Reopen then reads it in place of the
  // old one.
  std::filesystem::rename(request.output, files.data);
  QTest::mouseClick(ButtonOf(window, "Reopen"), Qt::LeftButton);
  const std::string shown = window.ParametersText().toStdString();
  EXPECT_NE(shown.find("  N=37  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("  Max_t=20  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("--precision double"), std::string::npos) << shown;
}

TEST_F(ViewWindowTest, TextsOfAFileAreShownBoundedOnOneLine) {
  RunFiles files;
  {
    // The file is opened for writing in its own scope, so it is closed again before the replay
    // reads it.
    H5::H5File file(files.data, H5F_ACC_RDWR);
    // Texts of any length and any markup, as a file may hold them.
    SetText(file, ProfileAttribute, std::string(60000, 'p'));
    // 1 << 20 is 1,048,576 characters, set between a line of markup and a last line.
    SetText(file, InitialAttribute, "<h1>a heading</h1>\n" + std::string(1 << 20, 'i') + "\nend");
  }
  ReplayFile replay(files.data);
  // The reader keeps the profile text whole; only the window shortens it.
  ASSERT_EQ(replay.Record().profile.size(), 60000u);
  ViewWindow window(nullptr, &replay);
  Show(window);
  const QString parameters = window.ParametersText();
  // The line stays under 1000 characters and shows U+2026, the ellipsis, where text was cut.
  EXPECT_LT(parameters.size(), 1000);
  EXPECT_TRUE(parameters.startsWith("ppp")) << parameters.toStdString();
  EXPECT_TRUE(parameters.contains(QChar(0x2026))) << "no sign of what was left out";
  // Markup shows as plain text, and each line break turns into a space.
  EXPECT_TRUE(parameters.contains("<h1>a heading</h1> iii")) << parameters.toStdString();
  EXPECT_FALSE(parameters.contains('\n'));
  EXPECT_LT(window.width(), 4000);
  EXPECT_LT(window.minimumSizeHint().width(), 4000);
}

TEST_F(ViewWindowTest, AReopenedFileWhoseTextHeapIsDamagedIsRefusedAndTheWindowStays) {
  RunFiles files;
  ReplayFile replay(files.data);
  // The row count before the damage, used to show that the failed reopen changed nothing.
  const size_t rows = replay.Rows();
  ViewWindow window(nullptr, &replay);
  Show(window);
  // The file replaced by one whose texts the library cannot read without
  // crashing.
  ASSERT_TRUE(DamageTextHeap(files.data, HeapDamage::Crashes));
  QPushButton* reopen = ButtonOf(window, "Reopen");
  ASSERT_NE(reopen, nullptr);
  // The reopen fails on the damaged file, and the status line says why.
  QTest::mouseClick(reopen, Qt::LeftButton);
  EXPECT_TRUE(window.StatusText().startsWith("cannot reopen:"))
      << window.StatusText().toStdString();
  // Whether the library crashes on it or reads past the heap into memory
  // that happens to be there, and hands over texts the checks refuse, depends
  // on what lies beyond the heap: either way the file is named, the reader
  // alone ends.
  EXPECT_TRUE(window.StatusText().contains(QString::fromStdString("cannot read " + files.data)))
      << window.StatusText().toStdString();
  // The window stays open, and the replay keeps the rows of its last good reading, which the
  // slider still reaches.
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(replay.Rows(), rows);
  QTest::keyClick(window.Slider(), Qt::Key_Home);
  EXPECT_EQ(window.Shown().t, replay.Record().t.front());
}

}  // namespace

/// The distinct colours of the image inside the rectangle.
int DistinctColoursIn(const QImage& image, const QRect& rect) {
  // Clipping to the image keeps pixel() inside it, and a rectangle wholly outside gives 0; QRect's
  // right and bottom are inclusive, hence the <= bounds.
  std::set<QRgb> colours;
  const QRect inside = rect.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

TEST_F(ViewWindowTest, AMapOfMoreRowsThanItKeepsIsExportedFullOfColour) {
  // Two lengths: one under the count of rows the map keeps, and one over it.
  for (const char* maxT : {"Max_t=30", "Max_t=45"}) {
    SCOPED_TRACE(maxT);
    TempFolder folder;
    const std::string data = folder.File("run.h5");
    // A refresh at every step: the row count is the point, and 45 gives
    // more rows than the map keeps (30 fewer).
    RunRequest request = RequestFor("chainsim71", {maxT, "refreshEvery=1"});
    request.precision = Precision::Double;
    request.output = data;
    ASSERT_EQ(ExecuteRun(request).end, RunEnd::Completed);
    ReplayFile replay(data);
    ViewWindow window(nullptr, &replay);
    Show(window);
    const std::string png = folder.File("view.png");
    ASSERT_TRUE(window.ExportTo(QString::fromStdString(png)));

    const QImage image(QString::fromStdString(png));
    QCustomPlot* chart = window.Chart(ViewChart::SpaceTime);
    // The export scale is the image width over the on-screen width of the chart's parent, so 2400
    // / 1200 gives 2.
    const double scale = static_cast<double>(image.width()) / chart->parentWidget()->width();
    // The axis rectangle is shrunk by 3 px on every side, so the frame and axis lines fall outside
    // it.
    const QRect rect = chart->axisRect()->rect().adjusted(3, 3, -3, -3);
    // The rectangle's corner is mapped into the parent's coordinates, then both corner and size
    // are scaled into the image.
    const QRect inImage(chart->mapTo(chart->parentWidget(), rect.topLeft()) * scale,
                        rect.size() * scale);
    // An empty map is the background with the cursor's line over it.
    EXPECT_GT(DistinctColoursIn(image, inImage), 20);
    // Cells centred on sites 1 to N reach half a cell past N, so the axis ends near N + 0.5.
    EXPECT_NEAR(chart->xAxis->range().upper, replay.Record().ModelParams.N + 0.5, 1);
  }
}

TEST_F(ViewWindowTest, SitesAreDrawnAndNamedFromOne) {
  TempFolder folder;
  const std::string data = folder.File("run.h5");
  RunRequest request = RequestFor("chainsim71", {"Max_t=2"});
  // The charge starts all on site 0.
  request.initial = ParseInitial("site:0");
  request.output = data;
  request.fields = DataFields::All;
  ASSERT_EQ(ExecuteRun(request).end, RunEnd::Completed);
  ReplayFile replay(data);
  ViewWindow window(nullptr, &replay);
  Show(window);
  QTest::keyClick(window.Slider(), Qt::Key_Home);
  ProcessFor(50ms);
  for (ViewChart which : {ViewChart::Probability, ViewChart::Displacement, ViewChart::SpaceTime}) {
    EXPECT_EQ(window.Chart(which)->xAxis->label().toStdString(), "site n + 1");
  }
  // The charge all on site 0 at t = 0: the profile's peak and the map's
  // brightest cell of the first row are both at 1.
  QCPGraphDataContainer& profile = *window.Chart(ViewChart::Probability)->graph(0)->data();
  // The highest point of the drawn profile; its key is the drawn site number.
  const auto peak =
      std::max_element(profile.begin(), profile.end(),
                       [](const auto& a, const auto& b) { return a.value < b.value; });
  EXPECT_EQ(peak->key, 1);
  EXPECT_GT(peak->value, 0.99);
  auto* map = qobject_cast<QCPColorMap*>(window.Chart(ViewChart::SpaceTime)->plottable(0));
  ASSERT_NE(map, nullptr);
  int brightest = -1;
  double high = -1;
  // Scans the map's first row, value index 0, for its brightest cell; on a tie the lower cell is
  // kept, because only a greater value replaces it.
  for (int cell = 0; cell < map->data()->keySize(); ++cell) {
    if (map->data()->cell(cell, 0) > high) {
      high = map->data()->cell(cell, 0);
      brightest = cell;
    }
  }
  double site = 0;
  double t = 0;
  // Turns the cell index into its site coordinate; the time is read but not checked.
  map->data()->cellToCoord(brightest, 0, &site, &t);
  EXPECT_EQ(site, 1);
}
