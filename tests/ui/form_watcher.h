#pragma once

#include <functional>
#include <string>

#include "ui/form1_watcher.h"

/// Told of every step of a window's run right after the window has done it;
/// passes the step's name (and at a refresh its point) to onStep.
class FormWatcher : public Form1Watcher {
 public:
  std::function<void(const std::string& step)> onStep;
  RefreshView lastRefresh{};
  int refreshes = 0;

  void SetUpWindow() override { Tell("SetUpWindow"); }
  void ShowMaxTimeCaption() override { Tell("ShowMaxTimeCaption"); }
  void SetUpChartPanels() override { Tell("SetUpChartPanels"); }
  void ShowParameterCaption() override { Tell("ShowParameterCaption"); }
  void ScaleProfileAxes() override { Tell("ScaleProfileAxes"); }
  void DrawReferenceProfiles() override { Tell("DrawReferenceProfiles"); }
  void WriteParameterReport() override { Tell("WriteParameterReport"); }
  void ShowElapsedTime(ElapsedTime) override { Tell("ShowElapsedTime"); }
  void DrawStartProfiles() override { Tell("DrawStartProfiles"); }
  void ShowSimulatedTime(double) override { Tell("ShowSimulatedTime"); }
  void MarkCutOff() override { Tell("MarkCutOff"); }
  void DrawRefresh(const RefreshView& view) override {
    lastRefresh = view;
    ++refreshes;
    Tell("DrawRefresh");
  }
  void ProcessPendingEvents() override { Tell("ProcessPendingEvents"); }
  void DrawFinalProfile() override { Tell("DrawFinalProfile"); }

 private:
  void Tell(const std::string& step) {
    if (onStep) onStep(step);
  }
};
