#include "cli/view_command.h"

#include <filesystem>

#include "cli/run_options.h"
#include "cli/view_example.h"
#include "profiles/run_settings.h"
#include "service/run_service.h"
#include "store/output_paths.h"

namespace {

/// Whether PROFILE names a data file rather than a profile. A profile's
/// name always means the profile, whatever files the working folder holds
/// (the window programs themselves lie beside the viewer in a build
/// folder): a file of that name is replayed as ./NAME.
bool NamesDataFile(const std::string& name) {
  if (FindProfile(name) != nullptr) return false;
  std::error_code error;
  return name.ends_with(".h5") || name.find('/') != std::string::npos ||
         std::filesystem::is_regular_file(name, error);
}

/// Refuses an export that is the file the run writes or the file replayed,
/// also through a link, before anything is written.
void CheckExportIsItsOwn(const ViewCommand& command) {
  try {
    CheckDistinctOutputs({{"--output", command.run.output},
                          {"the replayed file", command.replay},
                          {"--export", command.exportTo}});
  } catch (const OutputError& error) {
    throw UsageError(error.what());
  }
}

}  // namespace

std::optional<ViewCommand> ParseViewCommand(int argc, const char* const* argv) {
  ViewCommand command;
  RunDefinitionOptions definition;
  CLI::App app{"Watch a run in a window, or replay its data file.", "chainsim view"};
  AddRunDefinitionOptions(app, definition, command.run);
  app.get_option("PROFILE")->description(
      "chainsim101, chainsim171, chainsim201 or chainsim71, or a data file to replay (a "
      "file named like a profile as ./NAME)");
  app.add_option("--pace", command.pace,
                 "Simulated time per second of the run (default: as fast as possible)")
      ->check(CLI::PositiveNumber);
  app.add_flag("--exit-at-end", command.exitAtEnd, "Close the window when the run has ended");
  app.add_option("--export", command.exportTo,
                 "Write the view to this .png or .pdf when the run has ended (or the file is "
                 "open), then close; needs no display");
  app.footer(std::string("Example:\n  ") + ViewExample);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return std::nullopt;
  } catch (const CLI::ParseError& error) {
    throw UsageError(error.what());
  }
  if (!command.exportTo.empty() && !command.exportTo.ends_with(".png") &&
      !command.exportTo.ends_with(".pdf")) {
    throw UsageError("--export " + command.exportTo + ": must end in .png or .pdf");
  }
  if (definition.profileOption->count() == 0)
    throw UsageError("view: PROFILE or FILE.h5 is required");
  if (!NamesDataFile(definition.profileName)) {
    ChooseNewRun(definition, command.run);
    // The run is the batch runner's: what `chainsim run` refuses, so does the viewer.
    CheckExecution(command.run);
    CheckExportIsItsOwn(command);
    return command;
  }
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_group() != RunDefinitionGroup || option->count() == 0 ||
        option == definition.profileOption) {
      continue;
    }
    throw UsageError(definition.profileName + ": " + option->get_name() +
                     " cannot be given; a replay shows the file's own run");
  }
  if (command.pace > 0) throw UsageError("--pace: only a run has a pace");
  command.replay = definition.profileName;
  CheckExportIsItsOwn(command);
  return command;
}
