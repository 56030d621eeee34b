/*
 * Passes each run hook on to every front end given to Add, in the order they were added.
 * Parameterless hooks go through Each with a member pointer; hooks that take an argument loop on
 * their own. With nothing added, every hook does nothing.
 */
#pragma once

#include <vector>

#include "run/run_front_end.h"

/// Hands every hook of the run to several front ends, in the order they were
/// added, so that each writer of the batch runner stays a front end of its own.
class FanOutFrontEnd : public RunFrontEnd {
 public:
  // Keeps only a pointer, so each front end added must outlive this one. Adding the same front end
  // twice makes it get every hook twice.
  void Add(RunFrontEnd& frontEnd) { frontEnds_.push_back(&frontEnd); }

  void SetUpWindow() override { Each(&RunFrontEnd::SetUpWindow); }
  void ShowMaxTimeCaption() override { Each(&RunFrontEnd::ShowMaxTimeCaption); }
  void SetUpChartPanels() override { Each(&RunFrontEnd::SetUpChartPanels); }
  void ShowParameterCaption() override { Each(&RunFrontEnd::ShowParameterCaption); }
  void ScaleProfileAxes() override { Each(&RunFrontEnd::ScaleProfileAxes); }
  void DrawReferenceProfiles() override { Each(&RunFrontEnd::DrawReferenceProfiles); }
  void WriteParameterReport() override { Each(&RunFrontEnd::WriteParameterReport); }
  void ShowElapsedTime(ElapsedTime elapsed) override {
    for (RunFrontEnd* frontEnd : frontEnds_) frontEnd->ShowElapsedTime(elapsed);
  }
  void DrawStartProfiles() override { Each(&RunFrontEnd::DrawStartProfiles); }
  void ShowSimulatedTime(double t) override {
    for (RunFrontEnd* frontEnd : frontEnds_) frontEnd->ShowSimulatedTime(t);
  }
  void MarkCutOff() override { Each(&RunFrontEnd::MarkCutOff); }
  void DrawRefresh(const RefreshPoint& point) override {
    for (RunFrontEnd* frontEnd : frontEnds_) frontEnd->DrawRefresh(point);
  }
  void ProcessPendingEvents() override { Each(&RunFrontEnd::ProcessPendingEvents); }
  void DrawFinalProfile() override { Each(&RunFrontEnd::DrawFinalProfile); }

 private:
  // Calling through a pointer to a virtual member still reaches each front end's own override.
  void Each(void (RunFrontEnd::*hook)()) {
    for (RunFrontEnd* frontEnd : frontEnds_) (frontEnd->*hook)();
  }

  std::vector<RunFrontEnd*> frontEnds_;
};
