// chainsim: the batch runner. Runs a program's simulation without a window.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "cli/run_settings.h"

namespace {

int Usage(const std::string& message) {
  std::fprintf(stderr, "chainsim: error: %s\n", message.c_str());
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Batch runs of the chain simulator, without a window."};
  app.name("chainsim");
  app.require_subcommand(1);

  std::string profileName;
  int32_t steps = NoStepLimit;
  std::vector<std::string> settings;
  BatchRequest request;

  CLI::App* run = app.add_subcommand("run", "Run one program's simulation.");
  run->add_option("PROFILE", profileName, "chainsim101, chainsim171, chainsim201 or chainsim71")
      ->required();
  run->add_option("--steps", steps, "End after this many committed steps")
      ->check(CLI::NonNegativeNumber);
  run->add_option("--set", settings, "Override a parameter, NAME=VALUE (repeatable)")
      ->allow_extra_args(false);
  run->add_option("--state-out", request.stateOut, "Write the final state to this file");
  CLI::Option* records =
      run->add_option("--records", request.records, "Write one CSV line per refresh to this file");
  run->add_flag("--diagnostics", request.diagnostics,
                "Add X, P and the energies to every line of --records")
      ->needs(records);
  CLI::Option* output =
      run->add_option("--output", request.output, "Write the run's data to this HDF5 file");
  std::string fields = "probability";
  run->add_option("--fields", fields, "Per-site values in --output: probability or all")
      ->check(CLI::IsMember({"probability", "all"}))
      ->needs(output);
  run->add_option("--every", request.every, "Keep every M-th refresh in --output (default 1)")
      ->check(CLI::PositiveNumber)
      ->needs(output);
  bool quiet = false;
  run->add_flag("--quiet", quiet, "No progress line on standard error");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    return Usage(error.what());
  }

  const ProgramProfile* profile = FindProfile(profileName);
  if (profile == nullptr) return Usage("unknown profile '" + profileName + "'");
  request.profile = *profile;
  request.stepLimit = steps;
  request.fields = fields == "all" ? DataFields::All : DataFields::Probability;
  request.progress = !quiet && isatty(STDERR_FILENO) == 1;
  try {
    for (const std::string& setting : settings) ApplySetting(request.profile, setting);
    CheckRunnable(request.profile);
  } catch (const UsageError& error) {
    return Usage(error.what());
  }
  return ExecuteBatchRun(request);
}
