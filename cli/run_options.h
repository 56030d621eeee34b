#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "service/run_request.h"
#include "store/compression.h"

/// The options that say what a new run is: the profile, its overrides, its
/// start, its arithmetic and its data file. `chainsim run` and the viewer
/// read them the same way.
struct RunDefinitionOptions {
  CLI::Option* profileOption = nullptr;
  CLI::Option* outputOption = nullptr;
  std::string profileName;
  std::vector<std::string> settings;
  std::string precision = "exact";
  std::string fields = "probability";
  std::string initial;
  std::string compress = CompressionName(DefaultCompression);
  std::string siteEnergies;  // a file of N on-site energies, or empty
};

/// The group of the options that define a run (a continued run takes them
/// from its file).
inline constexpr const char* RunDefinitionGroup = "What the run is (its file's own with --resume)";

/// Adds PROFILE, --set, --precision, --initial, --output, --fields,
/// --every, --compress and --site-energies, filling `options` and the request's output and every.
void AddRunDefinitionOptions(CLI::App& command, RunDefinitionOptions& options, RunRequest& request);

/// Forms the new run the options name into the request (profile, fields,
/// initial condition, precision); throws UsageError. A stop requested of
/// `stop` ends the read of an initial state's data file; without a token
/// only its time limit does.
void ChooseNewRun(const RunDefinitionOptions& options, RunRequest& request,
                  const StopToken* stop = nullptr);
