#pragma once

#include "run/elapsed_clock.h"
#include "run/run_observer.h"

/// Told of every step of the window's run right after the window has done
/// it, in the window's own order; tests read the controls there. Every hook
/// does nothing unless overridden.
class Form1Watcher {
 public:
  virtual ~Form1Watcher() = default;

  // While the run is prepared, before the time loop.
  virtual void SetUpWindow() {}
  virtual void ShowMaxTimeCaption() {}
  virtual void SetUpChartPanels() {}
  virtual void ShowParameterCaption() {}
  virtual void ScaleProfileAxes() {}
  virtual void DrawReferenceProfiles() {}
  virtual void WriteParameterReport() {}
  virtual void ShowElapsedTime(ElapsedTime) {}
  virtual void DrawStartProfiles() {}

  // At each refresh of the time loop, in this order.
  virtual void ShowSimulatedTime(double) {}
  virtual void MarkCutOff() {}
  virtual void DrawRefresh(const RefreshView&) {}
  // ShowElapsedTime comes here too.
  virtual void ProcessPendingEvents() {}

  // Once, after the time loop.
  virtual void DrawFinalProfile() {}
};
