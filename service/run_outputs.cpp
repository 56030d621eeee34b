/*
 * Claims the data, records and state files for the request's non-empty paths. Refresh publishes
 * the data and records claims, and PublishAll publishes those two along with the state claim.
 */
#include "service/run_outputs.h"

#include "service/run_request.h"

RunOutputs::RunOutputs(const RunRequest& request) {
  if (!request.output.empty()) data_.emplace(NamedOutput{"--output", request.output}, false);
  if (!request.records.empty()) records_.emplace(NamedOutput{"--records", request.records}, true);
  if (!request.stateOut.empty()) state_.emplace(NamedOutput{"--state-out", request.stateOut}, true);
}

void RunOutputs::Refresh(const Chain&, const RefreshView&) {
  if (data_) data_->Publish();
  if (records_) records_->Publish();
}

void RunOutputs::PublishAll() {
  for (std::optional<OutputClaim>* claim : {&data_, &records_, &state_}) {
    if (*claim) (*claim)->Publish();
  }
}
