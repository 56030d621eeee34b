/*
 * Turns a sweep plan into run requests for its points. The constructor resolves once what every
 * point shares into shared_: the profile with its fixed settings, precision, fields, compression,
 * the initial state and the vector code. NewRun copies that and applies one point's varied values.
 * Continued instead rebuilds a request from a file's resume point. Run picks one of the two and
 * hands it, with the stop token, to ExecuteBatchRun.
 */
#include "cli/sweep_point.h"

#include <cstdio>

#include "profiles/run_settings.h"
#include "service/run_service.h"
#include "store/resume_point.h"

SweepPointRuns::SweepPointRuns(const SweepPlan& plan) : plan_(plan) {
  const ProgramProfile* profile = FindProfile(plan.profile);
  if (profile == nullptr) throw UsageError("unknown profile '" + plan.profile + "'");
  shared_.profile = *profile;
  for (const std::string& setting : plan.fixed) ApplySetting(shared_.profile, setting);
  shared_.precision = *PrecisionNamed(plan.precision);
  shared_.fields = plan.fields == "all" ? DataFields::All : DataFields::Probability;
  shared_.every = plan.every;
  shared_.compression = ParseCompression(plan.compress);
  if (!plan.initial.empty()) {
    shared_.initial = ParseInitial(plan.initial);
    CheckInitialState(plan, shared_.initial.sha256);
  }
  if (const std::string problem = ChooseVectorCode(shared_); !problem.empty()) {
    throw UsageError(problem);
  }
}

RunRequest SweepPointRuns::NewRun(int64_t point, const std::string& file) const {
  RunRequest request = shared_;
  // The fixed settings came first, as they do in the plan's own order.
  const std::vector<std::string> values = plan_.VariedValuesOf(point);
  for (size_t i = 0; i < values.size(); ++i) {
    ApplySetting(request.profile, plan_.varied[i].name + "=" + values[i]);
  }
  const InitialCondition& condition = request.initial.condition;
  // Set after the varied settings, so a scheme from the plan's initial state is what the profile
  // ends with.
  if (!plan_.initial.empty() && condition.kind == InitialCondition::Kind::Scheme) {
    request.profile.initialScheme = condition.scheme;
  }
  request.output = file;
  return request;
}

RunRequest SweepPointRuns::Continued(const std::string& file) const {
  const ResumePoint point = ReadResumePoint(file);
  RunRequest request;
  // Only the vector code comes from the plan; the rest comes from the file's checkpoint.
  request.vectorCode = shared_.vectorCode;
  ContinueFrom(point, file, request);
  return request;
}

int SweepPointRuns::Run(int64_t point, const std::string& file, bool continued,
                        const StopToken& stop) const {
  RunRequest request;
  try {
    request = continued ? Continued(file) : NewRun(point, file);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "chainsim: error: %s\n", error.what());
    return ExitUsage;
  }
  request.stop = &stop;
  return ExecuteBatchRun(request);
}
