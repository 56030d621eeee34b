#pragma once

#include <cstdint>

#include "run/elapsed_clock.h"

/// What a refresh shows: the step just made, its time and its norm.
struct RefreshPoint {
  int32_t stepIndex;
  double t;
  double SumBi2;
};

/// Everything a run does to the window, in the order the run does it. The
/// window programs draw and write texts; the batch runner and the tests
/// record what they need. Every hook does nothing unless overridden.
class RunFrontEnd {
 public:
  virtual ~RunFrontEnd() = default;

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
  virtual void DrawRefresh(const RefreshPoint&) {}
  // ShowElapsedTime comes here too.
  virtual void ProcessPendingEvents() {}

  // Once, after the time loop.
  virtual void DrawFinalProfile() {}
};
