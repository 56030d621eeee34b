#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/chain.h"

/// How a run ended.
enum class LoopEnd {
  Completed,  // every step of the run was made
  CutOff,     // a refresh found the norm above NormCutOff
  Stopped,    // a refresh found a stop request
  StepLimit,  // the caller's step limit was reached first
  Failed,     // a step raised a floating-point fault
};

struct LoopOutcome {
  LoopEnd end = LoopEnd::Completed;
  int32_t stepsMade = 0;
  double SumBi2 = 0.0;     // the norm of the last step made
  std::string error;       // what went wrong, when the run Failed
  std::string fault;       // and its floating-point fault's name
  double faultTime = 0.0;  // and the t of the step that raised it
};

/// What a refresh shows: the step just made, its time and norm, and
/// read-only views of the newest state of the chain.
struct RefreshView {
  int32_t stepIndex;
  double t;
  double SumBi2;
  bool cutOff;                          // the norm is above NormCutOff: this refresh ends the run
  std::span<const double> probability;  // Bi2, one per site
  std::span<const double> state;        // the newest state, row 4n + c
};

/// Told of a run by the time loop, in the loop's own terms. Every hook does
/// nothing unless overridden.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// Before the first step; the chain holds the initial state.
  virtual void RunStarts(const Chain&) {}
  /// At each refresh, before the loop looks at the stop request.
  virtual void Refresh(const Chain&, const RefreshView&) {}
  /// Asked right after each refresh: true ends the run after the step of
  /// that refresh, as a requested stop does.
  virtual bool AsksToStop() const { return false; }
  /// Once, after the last step made; the chain holds the last committed state.
  virtual void RunEnds(const Chain&, const LoopOutcome&) {}
};

/// Tells several observers of a run, in the order they were added.
class ObserverList : public RunObserver {
 public:
  void Add(RunObserver& observer) { observers_.push_back(&observer); }

  void RunStarts(const Chain& chain) override {
    for (RunObserver* observer : observers_) observer->RunStarts(chain);
  }
  void Refresh(const Chain& chain, const RefreshView& view) override {
    for (RunObserver* observer : observers_) observer->Refresh(chain, view);
  }
  bool AsksToStop() const override {
    for (const RunObserver* observer : observers_) {
      if (observer->AsksToStop()) return true;
    }
    return false;
  }
  void RunEnds(const Chain& chain, const LoopOutcome& outcome) override {
    for (RunObserver* observer : observers_) observer->RunEnds(chain, outcome);
  }

 private:
  std::vector<RunObserver*> observers_;
};
