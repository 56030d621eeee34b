/*
 * Registers the options that define a new run on a CLI11 command, then turns their parsed values
 * into a RunRequest. AddRunDefinitionOptions must come before parsing, because it stores the
 * PROFILE and --output option handles that the needs checks and ChooseNewRun use. ChooseNewRun
 * runs after parsing. It applies the profile, the overrides, the site energies and the initial
 * condition in that order, and throws UsageError at the first refusal.
 */
#include "cli/run_options.h"

#include <limits>

#include "profiles/run_settings.h"
#include "store/data_columns.h"
#include "store/site_energies_file.h"

void AddRunDefinitionOptions(CLI::App& command, RunDefinitionOptions& o, RunRequest& request) {
  o.profileOption = command
                        .add_option("PROFILE", o.profileName,
                                    "chainsim101, chainsim171, chainsim201 or chainsim71")
                        ->group(RunDefinitionGroup);
  command.add_option("--set", o.settings, "Override a parameter, NAME=VALUE (repeatable)")
      ->allow_extra_args(false)
      ->group(RunDefinitionGroup);
  command
      .add_option("--precision", o.precision,
                  "exact (x87 extended, as the window programs) or double (vectorised)")
      ->check(CLI::IsMember({"exact", "double"}));
  o.outputOption =
      command.add_option("--output", request.output, "Write the run's data to this HDF5 file")
          ->group(RunDefinitionGroup);
  // --fields, --every and --compress each need --output, so CLI11 refuses them at parse time when
  // --output is absent.
  command.add_option("--fields", o.fields, "Per-site values in --output: probability or all")
      ->check(CLI::IsMember(FieldsNames()))
      ->needs(o.outputOption)
      ->group(RunDefinitionGroup);
  // The range check keeps every at 1 or more, so no zero interval reaches the writer.
  command.add_option("--every", request.every, "Keep every M-th refresh in --output (default 1)")
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()))
      ->needs(o.outputOption)
      ->group(RunDefinitionGroup);
  command
      .add_option("--compress", o.compress,
                  "How --output stores its rows: none, or a deflate level 1 to 9 (default " +
                      CompressionName(DefaultCompression) + ")")
      ->needs(o.outputOption)
      ->group(RunDefinitionGroup);
  command
      .add_option("--site-energies", o.siteEnergies,
                  "Take the on-site energies from this file, one a line, N lines")
      ->group(RunDefinitionGroup);
  command
      .add_option("--initial", o.initial,
                  "Start from StaggeredPhase, FlatReal, site:K, gaussian:CENTER:WIDTH:K0 or "
                  "state:FILE")
      ->group(RunDefinitionGroup);
}

void ChooseNewRun(const RunDefinitionOptions& o, RunRequest& request, const StopToken* stop) {
  // Whether PROFILE was given is read from its option count rather than from the name string.
  if (o.profileOption->count() == 0) throw UsageError("PROFILE is required");
  const ProgramProfile* profile = FindProfile(o.profileName);
  if (profile == nullptr) throw UsageError("unknown profile '" + o.profileName + "'");
  request.profile = *profile;
  // --fields and --precision are held to known names at parse time and default to such names, so
  // these lookups are dereferenced without a check.
  request.fields = *FieldsNamed(o.fields);
  request.precision = *PrecisionNamed(o.precision);
  request.compression = ParseCompression(o.compress);
  // Overrides are applied in the order given, so a later --set of the same name wins. The combined
  // profile is checked only after all of them.
  for (const std::string& setting : o.settings) ApplySetting(request.profile, setting);
  CheckRunnable(request.profile);
  if (!o.siteEnergies.empty()) {
    // Given energies and random disorder exclude each other, so any nonzero disorder left in the
    // profile after the overrides is refused.
    if (request.profile.ModelParams.disorder != 0.0) {
      throw UsageError("--site-energies " + o.siteEnergies +
                       ": given energies take no disorder; leave out --set disorder");
    }
    // Read after the overrides so the file is held to the final N.
    request.siteEnergies = ReadSiteEnergiesFile(o.siteEnergies, request.profile.ModelParams.N);
  }
  if (o.initial.empty()) return;
  request.initial = ParseInitial(o.initial, stop);
  const InitialCondition& condition = request.initial.condition;
  // A scheme start replaces the profile's own scheme, so the profile names the scheme actually
  // used.
  if (condition.kind == InitialCondition::Kind::Scheme) {
    request.profile.initialScheme = condition.scheme;
  }
  // A trial chain built from the final parameters lets RefusalOf judge the initial condition
  // against them. An empty reason accepts the condition.
  const Chain trial(ModelParamsOf(request.profile));
  if (const std::string why = RefusalOf(condition, trial); !why.empty()) {
    throw UsageError("--initial " + o.initial + ": " + why);
  }
}
