// The run service: a request in, a typed outcome out, and not a word on the
// process's standard output or error, whichever way the run ends.
#include "service/run_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "profiles/run_settings.h"
#include "tests/support/process.h"

namespace {

RunRequest ShortRun(const std::vector<std::string>& settings) {
  RunRequest request;
  request.profile = *FindProfile("chainsim71");
  for (const std::string& setting : {std::string("Max_t=2"), std::string("refreshEvery=1")}) {
    ApplySetting(request.profile, setting);
  }
  for (const std::string& setting : settings) ApplySetting(request.profile, setting);
  CheckExecution(request);
  return request;
}

/// Executes the request with the process's standard output and error
/// captured, and expects nothing on either.
RunOutcome ExecuteSilently(const RunRequest& request) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const RunOutcome outcome = ExecuteRun(request);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  return outcome;
}

/// Requests the stop token at the refresh after step index `at`, as a
/// window's Stop button or a script would.
class StopAtStep : public RunObserver {
 public:
  StopAtStep(StopToken& token, int32_t at) : token_(token), at_(at) {}
  void Refresh(const Chain&, const RefreshView& view) override {
    if (view.stepIndex >= at_) token_.Request();
  }

 private:
  StopToken& token_;
  int32_t at_;
};

/// The steps a whole run of the request makes.
int32_t WholeRun(const RunRequest& request) {
  const ModelParamsRecord p = ModelParamsOf(request.profile);
  return ComputeNt(p.Max_t, p.h) - 1;
}

TEST(RunService, EachEndComesBackAsItsOutcomeWithTheFilesInPlace) {
  // Refreshes after step indexes 0, 2, 3, 4, ...: the token requested at
  // the refresh of step 3 stops the run after 4 steps.
  enum class Ask { Nothing, StepLimit, Token };
  const struct {
    const char* name;
    std::vector<std::string> settings;
    Ask ask;
    RunEnd end;
    StopCause stoppedBy;
    int32_t steps;  // -1: every step of the run
  } cases[] = {
      {"completed", {}, Ask::Nothing, RunEnd::Completed, StopCause::None, -1},
      {"step limit", {}, Ask::StepLimit, RunEnd::Stopped, StopCause::StepLimit, 5},
      {"stop token", {}, Ask::Token, RunEnd::Stopped, StopCause::Token, 4},
      // A step this long makes the norm grow until a refresh cuts the run off.
      {"cut off", {"h=1.8", "Max_t=100"}, Ask::Nothing, RunEnd::CutOff, StopCause::None, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    RunRequest request = ShortRun(c.settings);
    request.output = folder.File("run.h5");
    request.stateOut = folder.File("final.state");
    StopToken token;
    StopAtStep stopper(token, 3);
    if (c.ask == Ask::StepLimit) request.stepLimit = 5;
    if (c.ask == Ask::Token) {
      request.stop = &token;
      request.watcher = &stopper;
    }
    const RunOutcome outcome = ExecuteSilently(request);
    EXPECT_EQ(outcome.end, c.end);
    EXPECT_EQ(outcome.stoppedBy, c.stoppedBy);
    EXPECT_EQ(outcome.failure, RunFailure::None);
    EXPECT_EQ(outcome.error, "");
    EXPECT_FALSE(outcome.processMustEnd);
    if (c.end == RunEnd::CutOff) {
      EXPECT_GT(outcome.norm, NormCutOff);
      EXPECT_LT(outcome.stepsMade, WholeRun(request));
    } else {
      EXPECT_EQ(outcome.stepsMade, c.steps < 0 ? WholeRun(request) : c.steps);
      EXPECT_NEAR(outcome.norm, 1.0, 1e-6);
    }
    EXPECT_GT(outcome.t, 0.0);
    EXPECT_EQ(outcome.precision, Precision::Exact);
    EXPECT_TRUE(std::filesystem::is_regular_file(request.output));
    EXPECT_TRUE(std::filesystem::is_regular_file(request.stateOut));
  }
}

TEST(RunService, AFailureComesBackWithItsReasonAndLeavesNoFileOfARunThatNeverStarted) {
  TempFolder folder;
  {
    SCOPED_TRACE("an output that cannot be created");
    RunRequest request = ShortRun({});
    request.records = folder.File("records.csv");
    request.output = folder.File("no/such/folder/run.h5");
    const RunOutcome outcome = ExecuteSilently(request);
    EXPECT_EQ(outcome.end, RunEnd::Failed);
    EXPECT_EQ(outcome.failure, RunFailure::Refused);
    EXPECT_NE(outcome.error.find("no folder"), std::string::npos) << outcome.error;
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a claimed file was left behind";
  }
  {
    SCOPED_TRACE("a step that overflows");
    RunRequest request = ShortRun({});
    request.siteEnergies.assign(71, 1e308);
    request.output = folder.File("run.h5");
    const RunOutcome outcome = ExecuteSilently(request);
    EXPECT_EQ(outcome.end, RunEnd::Failed);
    EXPECT_EQ(outcome.failure, RunFailure::Numerical);
    EXPECT_EQ(outcome.fault, "overflow");
    EXPECT_NE(outcome.error.find("overflow"), std::string::npos) << outcome.error;
    EXPECT_FALSE(outcome.processMustEnd);
  }
}

}  // namespace
