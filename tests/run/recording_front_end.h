#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/run_front_end.h"

/// Records every hook the run calls, in order, and the refreshes it saw.
class RecordingFrontEnd : public RunFrontEnd {
 public:
  std::vector<std::string> calls;
  std::vector<RefreshPoint> refreshes;
  std::vector<double> shownTimes;
  int cutOffs = 0;
  int finalDrawings = 0;
  /// Runs inside ProcessPendingEvents with the index of the refresh.
  std::function<void(size_t)> onEvents;

  void SetUpWindow() override { calls.push_back("SetUpWindow"); }
  void ShowMaxTimeCaption() override { calls.push_back("ShowMaxTimeCaption"); }
  void SetUpChartPanels() override { calls.push_back("SetUpChartPanels"); }
  void ShowParameterCaption() override { calls.push_back("ShowParameterCaption"); }
  void ScaleProfileAxes() override { calls.push_back("ScaleProfileAxes"); }
  void DrawReferenceProfiles() override { calls.push_back("DrawReferenceProfiles"); }
  void WriteParameterReport() override { calls.push_back("WriteParameterReport"); }
  void DrawStartProfiles() override { calls.push_back("DrawStartProfiles"); }
  void ShowElapsedTime(ElapsedTime) override { Note("ShowElapsedTime"); }
  void ShowSimulatedTime(double t) override {
    shownTimes.push_back(t);
    Note("ShowSimulatedTime");
  }
  void MarkCutOff() override {
    ++cutOffs;
    Note("MarkCutOff");
  }
  void DrawRefresh(const RefreshPoint& point) override {
    refreshes.push_back(point);
    Note("DrawRefresh");
  }
  void ProcessPendingEvents() override {
    Note("ProcessPendingEvents");
    if (onEvents) onEvents(refreshes.size() - 1);
  }
  void DrawFinalProfile() override {
    ++finalDrawings;
    calls.push_back("DrawFinalProfile");
  }

 private:
  // The loop's hooks are recorded for the first refreshes only: a long run
  // would otherwise fill memory with the same names.
  void Note(const char* name) {
    if (calls.size() < 64) calls.push_back(name);
  }
};
