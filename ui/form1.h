#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "core/chain.h"
#include "core/initial_state.h"
#include "core/stop_token.h"
#include "profiles/program_profile.h"
#include "run/run_loop.h"
#include "run/run_observer.h"
#include "ui/form1_watcher.h"
#include "ui/platform/button.h"
#include "ui/platform/chart.h"
#include "ui/platform/form.h"
#include "ui/platform/label.h"
#include "ui/platform/memo.h"
#include "ui/platform/panel.h"
#include "ui/platform/repaint_pacer.h"
#include "ui/window_look.h"

/// The main window. Its constructor creates the controls from the design of
/// the program's layout and then performs the program's one run, drawing and
/// writing into the controls as the run goes; it returns when the run is over.
/// A floating-point fault of the run ends the construction with its error.
class TForm1 : public TForm, private RunObserver {
 public:
  /// watcher, if given, is told of every step of the run right after the
  /// window has done it (tests read the controls there). The look is the
  /// one of the program the profile is named after.
  explicit TForm1(const ProgramProfile& profile, Form1Watcher* watcher = nullptr);
  ~TForm1() override;

  /// How the run ended.
  const LoopOutcome& Outcome() const { return outcome_; }
  /// The window's chain, once the run has made it.
  const Chain& RunChain() const { return *chain_; }

  /// Whether a stop handler has asked the run to end.
  bool StopRequested() const { return stop_.Requested(); }

  // Stop handlers: each requests the run's stop and asks the application to end.
  void FormClose();
  void Button1Click();
  void Panel1Click();
  /// Saves the seven charts as DATA/Chart<k>_T_<t>.bmp.
  void Button2Click();

  // The controls, in creation order. Label13 exists in the TwoPanel layout only.
  TLabel* Label1 = nullptr;
  TMemo* Memo1 = nullptr;
  TButton* Button1 = nullptr;
  TChart* Chart1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* Label7 = nullptr;
  TLabel* Label8 = nullptr;
  TLabel* Label9 = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* Label11 = nullptr;
  TLabel* Label12 = nullptr;
  TPanel* Panel1 = nullptr;
  TChart* Chart2 = nullptr;
  TChart* Chart3 = nullptr;
  TLabel* Label13 = nullptr;
  TButton* Button2 = nullptr;
  TChart* Chart4 = nullptr;
  TChart* Chart5 = nullptr;
  TChart* Chart6 = nullptr;
  TChart* Chart7 = nullptr;

  TFastLineSeries* Series1 = nullptr;
  TFastLineSeries* Series2 = nullptr;
  TFastLineSeries* Series3 = nullptr;
  TFastLineSeries* Series4 = nullptr;
  TLineSeries* Series5 = nullptr;
  TFastLineSeries* Series6 = nullptr;
  TFastLineSeries* Series7 = nullptr;
  TFastLineSeries* Series8 = nullptr;
  TFastLineSeries* Series9 = nullptr;
  TFastLineSeries* Series10 = nullptr;
  TFastLineSeries* Series11 = nullptr;
  TFastLineSeries* Series12 = nullptr;
  TFastLineSeries* Series13 = nullptr;
  TFastLineSeries* Series14 = nullptr;
  TLineSeries* Series15 = nullptr;
  TFastLineSeries* Series16 = nullptr;
  TFastLineSeries* Series17 = nullptr;

 private:
  void CreateControls();
  void RequestStop();
  /// The run, from the window setup to the final profile.
  void PerformRun();

  // The window's steps of the run, in the order PerformRun takes them.
  void SetUpWindow();
  void ShowMaxTimeCaption();
  void SetUpChartPanels();
  void ShowParameterCaption();
  void ScaleProfileAxes();
  void DrawReferenceProfiles(const InitialStaging& initial);
  void WriteParameterReport();
  void ShowElapsedTime(ElapsedTime elapsed);
  void DrawStartProfiles(const InitialStaging& initial);
  // At each refresh of the time loop.
  void Refresh(const Chain& chain, const RefreshView& view) override;
  void ShowSimulatedTime(double t);
  void MarkCutOff();
  void DrawRefresh(const RefreshView& view);
  void ProcessPendingEvents();
  void DrawFinalProfile();

  const ProgramProfile profile_;
  const WindowLook& look_;
  Form1Watcher* watcher_;
  RepaintPacer pacer_;
  std::optional<Chain> chain_;
  std::time_t startTime_ = 0;
  LoopOutcome outcome_;
  StopToken stop_;  // this window's run; the stop handlers request it
};

/// The one main window, set while its constructor runs.
extern TForm1* Form1;
