// The command line of chainsim view: it forms the run `chainsim run` would
// form and refuses what `chainsim run` refuses, and it tells a profile from
// a file to replay.
#include "cli/view_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "profiles/run_settings.h"
#include "tests/support/process.h"

namespace {

// Prepends a program name as argv[0], so callers pass only the arguments; the pointers stay valid
// because `arguments` is not changed after the loop.
std::optional<ViewCommand> Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "chainsim-view");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return ParseViewCommand(static_cast<int>(argv.size()), argv.data());
}

/// Sets an environment variable for the scope, and restores its absence.
class ScopedVariable {
 public:
  // With nullptr nothing is set, yet the destructor unsets the variable either way, so each scope
  // ends with it absent whatever it held before.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (value != nullptr) setenv(name, value, 1);
  }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  // Points at the caller's string, which must outlive the object; the tests pass literals.
  const char* name_;
};

/// Works in `folder` for the scope.
class ScopedWorkingFolder {
 public:
  // The folder is recorded in the initializer list, before the body changes it, so the destructor
  // returns to the folder current at construction.
  explicit ScopedWorkingFolder(const std::string& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~ScopedWorkingFolder() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* vectorCode;  // CHAINSIM_VECTOR_CODE, or nullptr
  // A piece of text the UsageError's message must contain.
  const char* says;
};

TEST(ViewCommand, RefusesWhatChainsimRunRefusesAndAnExportOverItsOwnData) {
  TempFolder folder;
  const std::string same = folder.File("same.png");
  const std::string link = folder.File("link.png");
  std::ofstream(same) << "a file of the user's";
  // The link names the same file by another path, so the check must compare the files and not
  // their names.
  std::filesystem::create_symlink(same, link);
  const std::string replayed = folder.File("replayed.png");
  // Its content is no data file; the case expects the "same file" refusal for it all the same.
  std::ofstream(replayed) << "a data file named like a picture";
  const RefusalCase cases[] = {
      {"a ring in the exact arithmetic",
       {"chainsim71", "--set", "ends=periodic"},
       nullptr,
       "ends=periodic"},
      {"a bath in the exact arithmetic",
       {"chainsim71", "--set", "temperature=0.1"},
       nullptr,
       "temperature bath"},
      {"a tilt on a ring",
       {"chainsim71", "--precision", "double", "--set", "ends=periodic", "--set", "delta=0.1"},
       nullptr,
       "tilt"},
      {"a bath without damping",
       {"chainsim71", "--precision", "double", "--set", "temperature=0.1", "--set", "wPrime=0"},
       nullptr,
       "wPrime"},
      {"a vector code that does not exist",
       {"chainsim71", "--precision", "double"},
       "bogus",
       "CHAINSIM_VECTOR_CODE=bogus"},
      {"an export over the run's data file",
       {"chainsim71", "--output", same, "--export", same},
       nullptr,
       "same file"},
      {"an export over the data file through a link",
       {"chainsim71", "--output", same, "--export", link},
       nullptr,
       "same file"},
      {"an export over the file replayed", {replayed, "--export", replayed}, nullptr, "same file"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Scoped to one iteration, so only the case with "bogus" runs with the variable set.
    const ScopedVariable vectorCode("CHAINSIM_VECTOR_CODE", c.vectorCode);
    try {
      // Any return counts as a failure; only a UsageError passes, and any other exception fails
      // the test.
      Parse(c.arguments);
      ADD_FAILURE() << "not refused";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
  // The refusals left the user's file as it was.
  EXPECT_EQ(ReadFile(same), "a file of the user's");
}

TEST(ViewCommand, TheDoubleArithmeticTakesTheVectorCodeNamed) {
  const ScopedVariable vectorCode("CHAINSIM_VECTOR_CODE", "sse2");
  const std::optional<ViewCommand> command = Parse({"chainsim71", "--precision", "double"});
  ASSERT_TRUE(command.has_value());
  ASSERT_TRUE(command->run.vectorCode.has_value());
  EXPECT_EQ(*command->run.vectorCode, VectorCode::Sse2);
}

TEST(ViewCommand, AProfileNameMeansTheProfileWhateverFileHasThatName) {
  TempFolder folder;
  std::ofstream(folder.File("chainsim71")) << "not a data file";
  std::ofstream(folder.File("notes")) << "not a data file either";
  // The relative names parsed below resolve inside the temporary folder.
  const ScopedWorkingFolder inFolder(folder.path());

  const std::optional<ViewCommand> profile = Parse({"chainsim71", "--set", "Max_t=20"});
  ASSERT_TRUE(profile.has_value());
  // An empty replay path marks a run of a profile.
  EXPECT_EQ(profile->replay, "");
  EXPECT_STREQ(profile->run.profile.name, "chainsim71");
  EXPECT_EQ(profile->run.profile.ModelParams.Max_t, 20);

  // A file is named by a path, by its .h5, or by a name that is no profile.
  for (const char* file : {"./chainsim71", "run.h5", "notes"}) {
    SCOPED_TRACE(file);
    // "./chainsim71" is a path to an existing file, "run.h5" does not exist and is taken by its
    // suffix, and "notes" exists but names no profile.
    const std::optional<ViewCommand> replay = Parse({file});
    ASSERT_TRUE(replay.has_value());
    EXPECT_EQ(replay->replay, file);
  }
}

}  // namespace
