/*
 * Drives the main window TForm1 through whole runs. Constructing the form runs the simulation, and
 * a FormWatcher callback fires at named steps, where the tests inspect the global Form1 mid-run or
 * queue a close, a button click or a mouse press. Queued requests act only when the run processes
 * pending events, so a stop takes effect after the refresh that handles it. The parameterised
 * tests cover four profiles and check window geometry, control placement per WindowLook, texts and
 * report lines, chart colours and axes, and series contents at each drawing step. Further tests
 * check a bit-for-bit match with a reference state, a cut-off and each stop route.
 */
#include "ui/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/chain.h"
#include "core/initial_state.h"
#include "core/observables.h"
#include "run/run_loop.h"
#include "tests/ui/form_watcher.h"
#include "tests/ui/offscreen_application.h"
#include "ui/platform/application.h"

namespace {

// Builds the text Label2 is expected to show: the time right-aligned in six columns with no
// decimals, so a time of 2 gives "t =     2".
std::string PrintfTime(double t) {
  char text[64];
  std::snprintf(text, sizeof text, "t =%6.0f", t);
  return text;
}

// Queues a close request that the next refresh's event processing handles.
void QueueClose(TForm1& form) { QMetaObject::invokeMethod(&form, "close", Qt::QueuedConnection); }

// A run of the true profile that a close request stops at its first refresh.
std::unique_ptr<TForm1> BuildStoppedAtFirstRefresh(const ProgramProfile& profile) {
  // The close is queued when the start profiles are drawn and is handled by the first refresh's
  // event processing, so the constructor returns with the run already stopped.
  FormWatcher watcher;
  watcher.onStep = [](const std::string& step) {
    if (step == "DrawStartProfiles") QueueClose(*Form1);
  };
  return std::make_unique<TForm1>(profile, &watcher);
}

// Where one named child control must stand and under which parent; the width sentinels make the
// check skip the size or compare against the whole client area instead.
struct ControlPlace {
  std::string name;
  std::string parent;
  int left, top, width, height;  // width -1: a label, sized by its text; -2: fills the client area
  bool shown;
  std::string text;  // empty: not checked here
};

// The places after SetUpWindow, in creation order, as the layouts lay them out.
std::vector<ControlPlace> ExpectedPlaces(const WindowLook& look) {
  // The two layouts differ: two-panel gives Chart1 a fixed size, shows Chart3 beneath it and moves
  // Label2 and Label11 up and to the left; single-panel lets Chart1 fill the window and keeps
  // Chart3 hidden near the bottom.
  const bool two = look.layout == WindowLayout::TwoPanel;
  std::vector<ControlPlace> places = {
      {"Label1", "Form1", 16, 64, -1, -1, true, ""},
      {"Memo1", "Form1", 0, 80, 281, 137, true, ""},
      {"Button1", "Form1", 520, 0, 105, 41, false, "END"},
      two ? ControlPlace{"Chart1", "Form1", 0, 0, 472, 169, true, ""}
          : ControlPlace{"Chart1", "Form1", 0, 0, -2, -2, true, ""},
      {"Label2", "Chart1", two ? 220 : 240, two ? 144 : 160, -1, -1, true, ""},
      {"Label3", "Chart1", 6, 16, -1, -1, true, "|b  (t)|"},
      {"Label4", "Chart1", 19, 23, -1, -1, true, "n"},
      {"Label5", "Chart1", 48, 8, -1, -1, true, "2"},
      {"Label6", "Chart1", 144, 0, -1, -1, true, ""},
      {"Label7", "Chart1", 314, 0, -1, -1, true, "'"},
      {"Label8", "Chart1", 8, 128, -1, -1, true, "|b  (0)|"},
      {"Label9", "Chart1", 21, 136, -1, -1, true, "n"},
      {"Label10", "Chart1", 54, 120, -1, -1, true, "2"},
      {"Label11", "Chart1", two ? 120 : 140, two ? 144 : 160, -1, -1, true, ""},
  };
  // Label12 changes owner by layout: in single-panel it is the smooth caption on Chart1, shown as
  // the look says; in two-panel it is the "u" caption on Chart3, pushed after Chart3 so that the
  // list keeps creation order.
  if (!two)
    places.push_back({"Label12", "Chart1", 8, 152, -1, -1, look.showSmoothCaption, "smooth"});
  places.push_back({"Panel1", "Chart1", 360, 32, 89, 41, false, "END"});
  places.push_back({"Chart2", "Form1", 8, 549, 329, 76, false, ""});
  places.push_back(two ? ControlPlace{"Chart3", "Form1", 0, 168, 472, 152, true, ""}
                       : ControlPlace{"Chart3", "Form1", 344, 549, 329, 132, false, ""});
  if (two) {
    places.push_back({"Label12", "Chart3", 10, 1, -1, -1, true, "u"});
    places.push_back({"Label13", "Chart3", 21, 8, -1, -1, true, "n"});
  }
  places.push_back({"Button2", "Form1", 784, 168, 105, 41, false, "COPY"});
  places.push_back({"Chart4", "Form1", 688, 635, 313, 46, false, ""});
  places.push_back({"Chart5", "Form1", 688, 515, 313, 118, false, ""});
  places.push_back({"Chart6", "Form1", 8, 629, 329, 52, false, ""});
  places.push_back({"Chart7", "Form1", 800, 0, 201, 105, false, ""});
  return places;
}

// Labels and panels answer with their Caption and buttons with their Qt text; any other control
// gives an empty string, which matches the entries that leave text empty.
std::string ShownText(QWidget* control) {
  if (auto* label = dynamic_cast<TLabel*>(control)) return label->Caption();
  if (auto* panel = dynamic_cast<TPanel*>(control)) return panel->Caption();
  if (auto* button = dynamic_cast<TButton*>(control)) return button->text().toStdString();
  return "";
}

struct ProfileCase {
  const ProgramProfile* profile;
  std::vector<std::string> report;
  int shortRunRefreshes;  // with Max_t = 2: 198 steps
};

const std::vector<std::string> Report171And201 = {
    "w*w=1.00000  w'=1.00000  kappa=4.000", "eta=1.276", "delta=0.00000",
    "Nt  Max_t  h  =  500000   5000   0.0100000", "ETTA_ii : MO=0.00000  Sigma_real=0.00000"};

// One case per profile; 171 and 201 share their report lines but differ in how many refreshes a
// Max_t = 2 run makes, 1 against 3.
const ProfileCase Cases[] = {
    {&Chainsim101Profile,
     {"w*w=0.00010  w'=0.00600  kappa=4.000", "eta=1.276", "delta=0.00000",
      "Nt  Max_t  h  =  1000000   10000   0.0100000", "ETTA_ii : MO=0.00000  Sigma_real=0.00000"},
     3},
    {&Chainsim171Profile, Report171And201, 1},
    {&Chainsim201Profile, Report171And201, 3},
    {&Chainsim71Profile,
     {"w*w=1.00000  w'=1.00000  kappa=2.000", "eta=0.800", "delta=0.00000",
      "Nt  Max_t  h  =  500000   5000   0.0100000", "ETTA_ii : MO=0.00000  Sigma_real=0.00000"},
     1},
};

// Lets gtest print a case by its profile name instead of its raw bytes.
void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.profile->name; }

class Form1Test : public testing::TestWithParam<ProfileCase> {
 protected:
  void SetUp() override { StartOffscreenApplication(); }
  const ProgramProfile& Profile() const { return *GetParam().profile; }
  const WindowLook& Look() const { return WindowLookOf(Profile().name); }
};

std::string CaseName(const testing::TestParamInfo<ProfileCase>& info) {
  return info.param.profile->name;
}

// Equal minimum and maximum sizes fix the window's size; only the close button may appear in its
// frame, and its background is black.
TEST_P(Form1Test, Window_TakesItsOuterSizeAtTheScreensCorner) {
  const auto form = BuildStoppedAtFirstRefresh(Profile());
  EXPECT_EQ(form->OuterWidth(), 480);
  EXPECT_EQ(form->OuterHeight(), Look().windowHeight);
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(0, 0));
  EXPECT_TRUE(form->windowTitle().isEmpty());
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "the window is not resizable";
  const Qt::WindowFlags flags = form->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::black));
}

TEST_P(Form1Test, Controls_StandWhereTheLayoutPutsThem) {
  const auto form = BuildStoppedAtFirstRefresh(Profile());
  for (const ControlPlace& expected : ExpectedPlaces(Look())) {
    SCOPED_TRACE(expected.name);
    auto* control = form->findChild<QWidget*>(QString::fromStdString(expected.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parentWidget()->objectName().toStdString(), expected.parent);
    EXPECT_EQ(control->pos(), QPoint(expected.left, expected.top));
    if (expected.width >= 0) {
      EXPECT_EQ(control->size(), QSize(expected.width, expected.height));
    }
    if (expected.width == -2) {
      EXPECT_EQ(control->geometry(), form->rect());
    }
    EXPECT_EQ(!control->isHidden(), expected.shown);
    if (!expected.text.empty()) {
      EXPECT_EQ(ShownText(control), expected.text);
    }
  }
  // Label13 is created only in the two-panel layout, where it captions Chart3.
  EXPECT_EQ(form->Label13 == nullptr, Look().layout == WindowLayout::SinglePanel);
}

TEST_P(Form1Test, Controls_TheChartsCoverTheMemoAndTheElapsedTime) {
  const auto form = BuildStoppedAtFirstRefresh(Profile());
  for (QWidget* covered :
       {static_cast<QWidget*>(form->Memo1), static_cast<QWidget*>(form->Label1)}) {
    // Hit-tests the centre of Memo1 and of Label1: the topmost widget found there must be Chart1,
    // Chart3 or a child of either, so both controls exist but sit beneath the charts.
    const QPoint centre = covered->geometry().center();
    const QWidget* top = form->childAt(centre);
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top == form->Chart1 || top == form->Chart3 || form->Chart1->isAncestorOf(top) ||
                form->Chart3->isAncestorOf(top))
        << covered->objectName().toStdString() << " is under " << top->objectName().toStdString();
  }
}

TEST_P(Form1Test, Texts_CaptionsAndTheFiveReportLines) {
  const auto form = BuildStoppedAtFirstRefresh(Profile());
  EXPECT_EQ(form->Label11->Caption(), Look().maxTimeCaption);
  EXPECT_EQ(form->Label6->Caption(), Look().parameterCaption);
  // The caption shows Greek letters for h, k and w, in its order.
  const QString shown = form->Label6->text();
  EXPECT_LT(shown.indexOf(u'η'), shown.indexOf(u'κ'));
  EXPECT_LT(shown.indexOf(u'κ'), shown.indexOf(u'ω'));
  EXPECT_EQ(shown.count(u'ω'), 2);
  EXPECT_FALSE(shown.contains(u'h') || shown.contains(u'k') || shown.contains(u'w'));
  EXPECT_EQ(form->Memo1->Lines(), GetParam().report);
  // The plain text is the five lines joined by single newlines, with no trailing newline.
  EXPECT_EQ(form->Memo1->toPlainText().toStdString(),
            GetParam().report[0] + "\n" + GetParam().report[1] + "\n" + GetParam().report[2] +
                "\n" + GetParam().report[3] + "\n" + GetParam().report[4]);
  // A run stopped at its first refresh still shows time 0, written in blue.
  EXPECT_EQ(form->Label2->Caption(), "t =     0");
  EXPECT_EQ(form->Label2->text().toStdString(), form->Label2->Caption())
      << "the window shows the last text once the run is over";
  EXPECT_EQ(form->Label2->FontColor(), clBlue);
  const std::string elapsed = form->Label1->Caption();
  // Either 0 or 1 second is accepted, as even this short run may cross a second boundary.
  EXPECT_TRUE(elapsed == "Время счёта = 0:0:0" || elapsed == "Время счёта = 0:0:1") << elapsed;
}

TEST_P(Form1Test, Charts_BackgroundsAxesAndOpaqueLabels) {
  const auto form = BuildStoppedAtFirstRefresh(Profile());
  const bool two = Look().layout == WindowLayout::TwoPanel;
  // Two-panel charts use their own fixed colours, while single-panel charts use named colours.
  EXPECT_EQ(form->Chart1->Color(), two ? 0xFFF4EAu : clCream);
  EXPECT_EQ(form->Chart3->Color(), two ? 0xEAE0ECu : clBtnFace);
  EXPECT_EQ(form->Chart1->BottomAxis().Maximum(), Profile().ModelParams.N);
  EXPECT_EQ(form->Chart1->LeftAxis().Maximum(), Look().leftAxisMaximum);
  // Drawn: the left axis fixed from 0, the bottom axis following x = 1 .. N.
  EXPECT_EQ(form->Chart1->yAxis->range(), QCPRange(0.0, Look().leftAxisMaximum));
  EXPECT_EQ(form->Chart1->xAxis->range(), QCPRange(1.0, Profile().ModelParams.N));
  // A caption label fills its rectangle with the chart's colour.
  const QImage caption = form->Label3->grab().toImage();
  EXPECT_EQ(caption.pixelColor(caption.width() - 1, caption.height() - 1),
            ToQColor(form->Chart1->Color()));
}

TEST_P(Form1Test, Series_HoldEachProfileAtEachDrawingMoment) {
  const ProgramProfile profile = WithMaxTime(Profile(), 2);
  const int32_t N = profile.ModelParams.N;
  // The initial state as the run builds it, from a chain of its own.
  Chain own(ModelParamsOf(profile));
  // The expected initial state comes from a separate chain built with the same parameters, so the
  // form's own chain is only ever read.
  const InitialStaging initial = BuildInitialState(own, profile.initialScheme);
  std::vector<double> reference(N);
  // The reference profile is the squared reference amplitude at each site; for example, an
  // amplitude of 0.5 gives 0.25.
  for (int32_t n = 0; n < N; ++n) reference[n] = initial.refAmplitude[n] * initial.refAmplitude[n];
  std::vector<std::string> steps;
  FormWatcher watcher;
  // Runs at every watched step, drawing or not; each recognised drawing step is recorded in order
  // and its series are checked at that moment.
  watcher.onStep = [&](const std::string& step) {
    TForm1& f = *Form1;
    if (step == "DrawReferenceProfiles") {
      steps.push_back(step);
      EXPECT_EQ(f.Series1->Count(), 0);
      EXPECT_EQ(PointsOf(*f.Series2), SitePoints(reference.data(), N, clTeal));
      EXPECT_EQ(PointsOf(*f.Series5), SitePoints(initial.initU.data(), N, clTeal));
      EXPECT_EQ(PointsOf(*f.Series6), SitePoints(initial.initV.data(), N, clTeal));
      EXPECT_EQ(f.Series3->Count() + f.Series4->Count(), 0);
    } else if (step == "DrawStartProfiles") {
      steps.push_back(step);
      EXPECT_EQ(PointsOf(*f.Series1), SitePoints(reference.data(), N, clBlue));
      EXPECT_EQ(PointsOf(*f.Series3), SitePoints(initial.initRe.data(), N, clRed));
      EXPECT_EQ(PointsOf(*f.Series4), SitePoints(initial.initIm.data(), N, clBlue));
    } else if (step == "DrawRefresh") {
      steps.push_back(step);
      const Chain& chain = f.RunChain();
      std::vector<double> re(N), im(N), u(N);
      for (int32_t n = 0; n < N; ++n) {
        // The state holds four values per site: index 4n is the real part, 4n + 1 the imaginary
        // part and 4n + 2 is u, so site 3 reads indices 12, 13 and 14.
        re[n] = chain.State()[4 * n];
        im[n] = chain.State()[4 * n + 1];
        u[n] = chain.State()[4 * n + 2];
      }
      EXPECT_EQ(PointsOf(*f.Series1), SitePoints(chain.Probabilities().data(), N, clBlue));
      EXPECT_EQ(PointsOf(*f.Series3), SitePoints(re.data(), N, clRed));
      EXPECT_EQ(PointsOf(*f.Series4), SitePoints(im.data(), N, clBlue));
      // Series5 follows u in red only when the look redraws displacements; otherwise it keeps the
      // initial profile in teal.
      EXPECT_EQ(PointsOf(*f.Series5), Look().redrawDisplacements
                                          ? SitePoints(u.data(), N, clRed)
                                          : SitePoints(initial.initU.data(), N, clTeal));
      EXPECT_EQ(f.Label2->Caption(), PrintfTime(chain.T()));
      EXPECT_TRUE(f.RepaintsHeld()) << "repaints are held between pictures";
    } else if (step == "DrawFinalProfile") {
      steps.push_back(step);
      EXPECT_EQ(PointsOf(*f.Series1), SitePoints(f.RunChain().Probabilities().data(), N, clTeal));
    }
    // Checked at every step: until the first drawing step is recorded, Series6 must be empty; from
    // DrawReferenceProfiles on it must hold initV in teal, and Series2 must hold the reference,
    // through to the end of the run.
    EXPECT_EQ(PointsOf(*f.Series6),
              steps.empty() ? SeriesPoints{} : SitePoints(initial.initV.data(), N, clTeal));
    if (!steps.empty()) {
      EXPECT_EQ(PointsOf(*f.Series2), SitePoints(reference.data(), N, clTeal));
    }
  };
  const auto form = std::make_unique<TForm1>(profile, &watcher);

  std::vector<std::string> expectedSteps = {"DrawReferenceProfiles", "DrawStartProfiles"};
  // The expected order is reference, start, one DrawRefresh for each refresh the profile makes,
  // and then the final profile.
  expectedSteps.insert(expectedSteps.end(), GetParam().shortRunRefreshes, "DrawRefresh");
  expectedSteps.push_back("DrawFinalProfile");
  EXPECT_EQ(steps, expectedSteps);
  EXPECT_EQ(form->Outcome().end, LoopEnd::Completed);
  EXPECT_EQ(form->Outcome().stepsMade, 198);
  // The eleven series Series7 to Series17 receive no points in this run.
  for (const TChartSeries* empty : std::initializer_list<const TChartSeries*>{
           form->Series7, form->Series8, form->Series9, form->Series10, form->Series11,
           form->Series12, form->Series13, form->Series14, form->Series15, form->Series16,
           form->Series17}) {
    EXPECT_EQ(empty->Count(), 0) << empty->Name();
  }
  // Series5 draws as stairs only in the single-panel layout.
  EXPECT_EQ(form->Series5->Stairs(), Look().layout == WindowLayout::SinglePanel);
  EXPECT_FALSE(form->RepaintsHeld()) << "the window repaints freely after the run";
}

INSTANTIATE_TEST_SUITE_P(AllPrograms, Form1Test, testing::ValuesIn(Cases), CaseName);

class Form1RunTest : public testing::Test {
 protected:
  void SetUp() override { StartOffscreenApplication(); }
};

TEST_F(Form1RunTest, TheWindowsRun_EndsInTheReferenceStateBitForBit) {
  // Refreshes at steps 0, 666 and 999: a close request left waiting after
  // the event processing at step 666 stops the run after step 999, so that
  // 1000 steps are committed, as in the reference. Painting and event
  // processing between the steps must not change a bit.
  ProgramProfile profile = Chainsim71Profile;
  profile.ModelParams.refreshEvery = 333;
  FormWatcher watcher;
  watcher.onStep = [&](const std::string& step) {
    if (step == "ProcessPendingEvents" && watcher.lastRefresh.stepIndex == 666) QueueClose(*Form1);
  };
  const auto form = std::make_unique<TForm1>(profile, &watcher);
  ASSERT_EQ(form->Outcome().stepsMade, 1000);

  std::ifstream reference(CHAINSIM_REFERENCE_DIR "/chainsim71.1000.state");
  ASSERT_TRUE(reference.good()) << "no " CHAINSIM_REFERENCE_DIR
                                   "/chainsim71.1000.state; set CHAINSIM_REFERENCE_DIR";
  int j = 0;
  int rows = 0;
  std::string bits;
  // Each reference row holds a state index and the 16 hex digits of that double's bits; memcpy
  // copies the bytes into an integer so values are compared bit for bit rather than by floating
  // equality, and %016 PRIx64 pads them in the same way.
  while (reference >> j >> bits) {
    uint64_t ours = 0;
    std::memcpy(&ours, &form->RunChain().State()[j], sizeof ours);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, ours);
    EXPECT_EQ(hex, bits) << "row " << j;
    ++rows;
  }
  // With four values per site, this count shows that every state value was compared.
  EXPECT_EQ(rows, 4 * profile.ModelParams.N);
}

TEST_F(Form1RunTest, CutOff_TurnsTheTimeRedAndEndsTheRunAtThatRefresh) {
  ProgramProfile unstable = WithMaxTime(Chainsim101Profile, 10);
  unstable.ModelParams.h = 1.5;  // the norm exceeds 1.02 after the first step
  std::vector<TColor> colours;
  FormWatcher watcher;
  watcher.onStep = [&](const std::string& step) {
    // ShowSimulatedTime records the caption colour before the cut-off and MarkCutOff records it
    // after, giving blue then red.
    if (step == "ShowSimulatedTime" || step == "MarkCutOff") {
      colours.push_back(Form1->Label2->FontColor());
    }
  };
  const auto form = std::make_unique<TForm1>(unstable, &watcher);
  EXPECT_EQ(colours, (std::vector<TColor>{clBlue, clRed}));
  EXPECT_EQ(form->Outcome().end, LoopEnd::CutOff);
  EXPECT_EQ(form->Outcome().stepsMade, 1);
  // %6.0f rounds the time to whole units, so a time of 1.5 would also read "t =     2".
  EXPECT_EQ(form->Label2->Caption(), "t =     2");
  EXPECT_EQ(form->Label2->FontColor(), clRed);
  // After a cut-off the final profile is still drawn, in teal, from the chain where it stopped.
  EXPECT_EQ(PointsOf(*form->Series1),
            SitePoints(form->RunChain().Probabilities().data(), unstable.ModelParams.N, clTeal));
  EXPECT_FALSE(Application.Terminated()) << "a cut-off leaves the window open";
}

// The three ways to stop a run: closing the window and the two hidden END controls.
enum class StopRoute { CloseWindow, Button1, Panel1 };

class Form1StopTest : public testing::TestWithParam<StopRoute> {
 protected:
  void SetUp() override { StartOffscreenApplication(); }
};

TEST_P(Form1StopTest, StopRequest_EndsTheRunAfterTheRefreshThatHandlesIt) {
  FormWatcher watcher;
  watcher.onStep = [&](const std::string& step) {
    if (step != "DrawRefresh" || watcher.refreshes != 2) return;
    // Step 100 is the second refresh; the request waits in the event queue.
    switch (GetParam()) {
      case StopRoute::CloseWindow:
        QueueClose(*Form1);
        break;
      case StopRoute::Button1:
        QMetaObject::invokeMethod(Form1->Button1, "click", Qt::QueuedConnection);
        break;
      case StopRoute::Panel1: {
        // A press and then a release at (5, 5), inside the panel, make a left click; both are only
        // posted, so they wait in the queue just as the other routes do.
        const QPointF inside(5, 5);
        QCoreApplication::postEvent(
            Form1->Panel1, new QMouseEvent(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton,
                                           Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(Form1->Panel1,
                                    new QMouseEvent(QEvent::MouseButtonRelease, inside, inside,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        break;
      }
    }
    EXPECT_FALSE(Form1->StopRequested()) << "nothing acts before the events are processed";
  };
  const auto form = std::make_unique<TForm1>(WithMaxTime(Chainsim101Profile, 100), &watcher);
  // The request handled during step 100's event processing lets one more step commit, which gives
  // 101 steps and no third refresh; every route terminates the application, but only closing hides
  // the window.
  EXPECT_TRUE(form->StopRequested());
  EXPECT_EQ(form->Outcome().end, LoopEnd::Stopped);
  EXPECT_EQ(form->Outcome().stepsMade, 101);
  EXPECT_EQ(watcher.refreshes, 2);
  EXPECT_TRUE(Application.Terminated());
  EXPECT_EQ(form->isHidden(), GetParam() == StopRoute::CloseWindow);
  // The termination asked for during the run ends the event loop at once.
  Application.Run();
}

INSTANTIATE_TEST_SUITE_P(AllRoutes, Form1StopTest,
                         testing::Values(StopRoute::CloseWindow, StopRoute::Button1,
                                         StopRoute::Panel1));

TEST_F(Form1RunTest, CloseAfterTheRun_EndsTheEventLoop) {
  const auto form = std::make_unique<TForm1>(WithMaxTime(Chainsim71Profile, 1));
  EXPECT_EQ(form->Outcome().end, LoopEnd::Completed);
  EXPECT_FALSE(Application.Terminated());
  // A zero-delay timer fires once the event loop below starts, so the close happens inside Run;
  // closing after a completed run terminates the application and marks a stop request.
  QTimer::singleShot(0, form.get(), [&] { form->close(); });
  Application.Run();
  EXPECT_TRUE(Application.Terminated());
  EXPECT_TRUE(form->StopRequested());
}

}  // namespace
