/*
 * Builds the simulation window from its design and runs the whole simulation inside the
 * constructor. The constructor creates the controls, holds repaints and calls PerformRun, which
 * sets up captions and charts, builds and draws the initial state, then hands the form to
 * RunTimeLoop. The loop calls Refresh at each refresh, and Refresh draws and then lets the
 * application handle input through ProcessPendingEvents. Closing the form, Button1 and Panel1 all
 * lead to RequestStop, which sets stop_, the flag passed to the loop, and terminates the
 * application. The global Form1 points at the form while it runs.
 */
#include "ui/form1.h"

#include <map>
#include <stdexcept>

#include "core/float_env.h"
#include "run/run_loop.h"
#include "ui/form1_design.h"
#include "ui/platform/application.h"

// Set by the constructor, and cleared when the run throws out of it or when this form is
// destroyed.
TForm1* Form1 = nullptr;

namespace {

template <typename Control>
Control* Find(const std::map<std::string, QWidget*>& controls, const std::string& name) {
  const auto found = controls.find(name);
  // Gives nullptr both for a name not in the map and for a control of another type.
  return found == controls.end() ? nullptr : dynamic_cast<Control*>(found->second);
}

template <typename Series>
Series* FindSeries(const std::map<std::string, TChartSeries*>& series, const std::string& name) {
  // at throws std::out_of_range for an unknown name; a series of another type gives nullptr.
  return dynamic_cast<Series*>(series.at(name));
}

// The base TForm is built before look_ exists, so its size comes from a design made here from the
// profile name.
QSize ClientSize(const WindowLook& look) {
  const FormDesign design = DesignFor(look);
  return {design.clientWidth, design.clientHeight};
}

}  // namespace

TForm1::TForm1(const ProgramProfile& profile, Form1Watcher* watcher)
    : TForm(ClientSize(WindowLookOf(profile.name)), clBlack),
      profile_(profile),
      look_(WindowLookOf(profile.name)),
      watcher_(watcher) {
  Form1 = this;
  setObjectName("Form1");
  CreateControls();
  OnClose = [this] { FormClose(); };
  // Nothing is painted before the first refresh of the run.
  HoldRepaints();
  // If the run throws, the constructor never completes and no destructor will run, so Form1 is
  // cleared here before the exception goes on.
  try {
    PerformRun();
  } catch (...) {
    Form1 = nullptr;
    throw;
  }
  ReleaseRepaints();
}

TForm1::~TForm1() {
  // Clears the global only if no other form has taken it since.
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::PerformRun() {
  UseExtendedPrecision();
  SetUpWindow();
  ShowMaxTimeCaption();
  SetUpChartPanels();
  ShowParameterCaption();
  // chain_ must hold a chain before ScaleProfileAxes and the draws, which read its site count.
  chain_.emplace(ModelParamsOf(profile_));
  ScaleProfileAxes();
  // The initial state is drawn as the reference before it is loaded into the chain.
  const InitialStaging initial = BuildInitialState(*chain_, profile_.initialScheme);
  DrawReferenceProfiles(initial);
  WriteParameterReport();
  LoadInitialState(*chain_, initial);
  // The clock starts after the set-up, so the elapsed time shown covers the run itself.
  startTime_ = std::time(nullptr);
  ShowElapsedTime(ElapsedClock(startTime_));
  DrawStartProfiles(initial);
  // The form is passed to the loop as its refresh target; stop_ is the flag RequestStop sets.
  outcome_ = RunTimeLoop(*chain_, *this, stop_);
  // A failed loop becomes an exception out of the constructor, and the final profile is not drawn.
  if (outcome_.end == LoopEnd::Failed) throw std::runtime_error(outcome_.error);
  DrawFinalProfile();
}

void TForm1::Refresh(const Chain&, const RefreshView& view) {
  // Labels, then charts, then input: because input is handled last, a stop it requests comes after
  // this refresh has been drawn.
  ShowSimulatedTime(view.t);
  if (view.cutOff) MarkCutOff();
  DrawRefresh(view);
  ShowElapsedTime(ElapsedClock(startTime_));
  ProcessPendingEvents();
}

void TForm1::CreateControls() {
  const FormDesign design = DesignFor(look_);
  move(design.left, design.top);
  setFont(ToQFont(design.font));

  // Seeded with the form under the name Form1 so that designs can name it as a parent; at throws
  // if a control names a parent not created before it.
  std::map<std::string, QWidget*> controls{{"Form1", this}};
  for (const ControlDesign& d : design.controls) {
    QWidget* parent = controls.at(d.parent);
    QWidget* control = nullptr;
    switch (d.kind) {
      case ControlKind::Label: {
        auto* label = new TLabel(parent, d.font);
        label->SetCaption(d.text);
        label->move(d.left, d.top);
        control = label;
        break;
      }
      case ControlKind::Memo: {
        auto* memo = new TMemo(parent, d.font);
        memo->AddLine(d.text);
        control = memo;
        break;
      }
      case ControlKind::Button:
        control = new TButton(parent, d.text, d.font);
        break;
      case ControlKind::Panel:
        control = new TPanel(parent, d.text, d.font, d.color);
        break;
      case ControlKind::Chart: {
        auto* chart = new TChart(parent);
        chart->SetColor(d.color);
        control = chart;
        break;
      }
    }
    control->setObjectName(QString::fromStdString(d.name));
    // Labels are only moved; they get no size here.
    if (d.kind != ControlKind::Label) control->setGeometry(d.left, d.top, d.width, d.height);
    if (d.fillsClient) FillClient(control);
    control->setVisible(d.visible);
    controls[d.name] = control;
  }
  // Labels are painted on their parent's own surface, under every windowed
  // control; those stack in creation order.
  for (const ControlDesign& d : design.controls) {
    // raise puts each control on top in turn, so the last windowed control in the design ends
    // uppermost.
    if (d.kind != ControlKind::Label) controls.at(d.name)->raise();
  }

  for (const ChartDesign& d : design.charts) {
    auto* chart = Find<TChart>(controls, d.name);
    chart->SetTitle(d.title, d.titleFont);
    chart->SetFoot(d.foot, d.footFont, Qt::AlignRight);
    chart->SetLegend(d.legendVisible, {"Arial", 5, false, clWhite}, 5);
    // The same four settings go to the left axis and the bottom axis.
    for (auto [axis, axisDesign] : {std::pair{&chart->LeftAxis(), &d.leftAxis},
                                    std::pair{&chart->BottomAxis(), &d.bottomAxis}}) {
      axis->SetAutomatic(axisDesign->automatic);
      axis->SetMinimum(axisDesign->minimum);
      axis->SetMaximum(axisDesign->maximum);
      axis->SetLabelFont(axisDesign->labelFont);
    }
  }

  std::map<std::string, TChartSeries*> series;
  for (const SeriesDesign& d : design.series) {
    auto* chart = Find<TChart>(controls, d.chart);
    // The cast gives both branches of the conditional one type; the third argument is true only
    // for LineStairs.
    series[d.name] = d.kind == SeriesKind::FastLine
                         ? static_cast<TChartSeries*>(chart->AddFastLineSeries(d.name, d.color))
                         : chart->AddLineSeries(d.name, d.color, d.kind == SeriesKind::LineStairs);
  }

  // Each pointer is looked up by its design name; a name missing from the design, or a control of
  // another kind, gives nullptr.
  Label1 = Find<TLabel>(controls, "Label1");
  Memo1 = Find<TMemo>(controls, "Memo1");
  Button1 = Find<TButton>(controls, "Button1");
  Chart1 = Find<TChart>(controls, "Chart1");
  Label2 = Find<TLabel>(controls, "Label2");
  Label3 = Find<TLabel>(controls, "Label3");
  Label4 = Find<TLabel>(controls, "Label4");
  Label5 = Find<TLabel>(controls, "Label5");
  Label6 = Find<TLabel>(controls, "Label6");
  Label7 = Find<TLabel>(controls, "Label7");
  Label8 = Find<TLabel>(controls, "Label8");
  Label9 = Find<TLabel>(controls, "Label9");
  Label10 = Find<TLabel>(controls, "Label10");
  Label11 = Find<TLabel>(controls, "Label11");
  Label12 = Find<TLabel>(controls, "Label12");
  Panel1 = Find<TPanel>(controls, "Panel1");
  Chart2 = Find<TChart>(controls, "Chart2");
  Chart3 = Find<TChart>(controls, "Chart3");
  Label13 = Find<TLabel>(controls, "Label13");
  Button2 = Find<TButton>(controls, "Button2");
  Chart4 = Find<TChart>(controls, "Chart4");
  Chart5 = Find<TChart>(controls, "Chart5");
  Chart6 = Find<TChart>(controls, "Chart6");
  Chart7 = Find<TChart>(controls, "Chart7");

  // Series5 and Series15 are looked up as line series and the others as fast-line series; a
  // mismatch with the design's kind gives nullptr.
  Series1 = FindSeries<TFastLineSeries>(series, "Series1");
  Series2 = FindSeries<TFastLineSeries>(series, "Series2");
  Series3 = FindSeries<TFastLineSeries>(series, "Series3");
  Series4 = FindSeries<TFastLineSeries>(series, "Series4");
  Series5 = FindSeries<TLineSeries>(series, "Series5");
  Series6 = FindSeries<TFastLineSeries>(series, "Series6");
  Series7 = FindSeries<TFastLineSeries>(series, "Series7");
  Series8 = FindSeries<TFastLineSeries>(series, "Series8");
  Series9 = FindSeries<TFastLineSeries>(series, "Series9");
  Series10 = FindSeries<TFastLineSeries>(series, "Series10");
  Series11 = FindSeries<TFastLineSeries>(series, "Series11");
  Series12 = FindSeries<TFastLineSeries>(series, "Series12");
  Series13 = FindSeries<TFastLineSeries>(series, "Series13");
  Series14 = FindSeries<TFastLineSeries>(series, "Series14");
  Series15 = FindSeries<TLineSeries>(series, "Series15");
  Series16 = FindSeries<TFastLineSeries>(series, "Series16");
  Series17 = FindSeries<TFastLineSeries>(series, "Series17");

  // Handlers are attached only once every control has been found.
  Button1->OnClick = [this] { Button1Click(); };
  Button2->OnClick = [this] { Button2Click(); };
  Panel1->OnClick = [this] { Panel1Click(); };
}

void TForm1::RequestStop() {
  // The stop flag is set before the application is told to terminate.
  stop_.Request();
  Application.Terminate();
}

void TForm1::FormClose() { RequestStop(); }
void TForm1::Button1Click() { RequestStop(); }
void TForm1::Panel1Click() { RequestStop(); }

void TForm1::ProcessPendingEvents() {
  // Every refresh handles all pending input; pixels are pushed at most about
  // sixty times a second, charts and labels together.
  if (pacer_.PictureDue()) ReleaseRepaints();
  Application.ProcessMessages();
  HoldRepaints();
  // The watcher is told last, after the form's own handling.
  if (watcher_ != nullptr) watcher_->ProcessPendingEvents();
}
