// The commands a newcomer is shown, run as written in an empty folder and in
// their order: the README's tour, the manual's shell blocks with what they
// print, and the examples of `chainsim --help`. The documents cannot drift
// from the programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "tests/quick_start/shell_step.h"
#include "tests/support/manual_pages.h"
#include "tests/support/missing_component.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Chainsim = CHAINSIM_BIN;
const std::string BuildFolder = fs::path(CHAINSIM_BIN).parent_path().string();
constexpr std::chrono::milliseconds StepLimit = 180s;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

/// One step of the tour: its commands, the text after them that says what
/// they show, and the output it shows them printing.
struct TourStep {
  std::string commands;
  std::string shows;
  std::string prints;
};

/// The shell blocks (```sh) of a text in their order, each with the text
/// and the output block (```text) that follow it.
std::vector<TourStep> ShellSteps(const std::string& text) {
  std::vector<TourStep> steps;
  std::string* block = nullptr;
  for (const std::string& line : Lines(text)) {
    if (block == nullptr && line == "```sh") {
      steps.emplace_back();
      block = &steps.back().commands;
    } else if (block == nullptr && line == "```text" && !steps.empty()) {
      block = &steps.back().prints;
    } else if (block != nullptr && line == "```") {
      block = nullptr;
    } else if (block != nullptr) {
      *block += line + "\n";
    } else if (!steps.empty()) {
      steps.back().shows += line + "\n";
    }
  }
  return steps;
}

/// The shell blocks between the tour's markers.
std::vector<TourStep> TourSteps(const std::string& readme) {
  const size_t begin = readme.find("<!-- tour begins -->");
  const size_t end = readme.find("<!-- tour ends -->");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
  return ShellSteps(readme.substr(begin, end - begin));
}

/// The words the text quotes in backticks that match `pattern`.
std::vector<std::string> Quoted(const std::string& text, const std::regex& pattern) {
  static const std::regex quoted("`([^`\\s]+)`");
  std::vector<std::string> words;
  for (std::sregex_iterator it(text.begin(), text.end(), quoted), last; it != last; ++it) {
    if (std::regex_match((*it)[1].str(), pattern)) words.push_back((*it)[1].str());
  }
  return words;
}

/// The files and folders a step's text names: quoted relative paths with a
/// folder or an extension.
std::vector<std::string> NamedFiles(const std::string& shows) {
  static const std::regex path(R"([A-Za-z0-9_][\w.-]*(/[\w.-]+)*/?)");
  std::vector<std::string> files;
  for (const std::string& word : Quoted(shows, path)) {
    if (word.find_first_of("/.") != std::string::npos) files.push_back(word);
  }
  return files;
}

bool DebianPythonHasH5py() {
  return RunProcess({"/usr/bin/python3", "-c", "import h5py"}).status == 0;
}

/// The subcommands `chainsim PATH --help` lists.
std::vector<std::string> SubcommandsIn(const std::string& help) {
  std::vector<std::string> names;
  bool listed = false;
  for (const std::string& line : Lines(help)) {
    if (line == "Subcommands:") {
      listed = true;
    } else if (listed && line.starts_with("  ")) {
      names.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else if (listed) {
      break;
    }
  }
  return names;
}

/// The lines of a help text that are examples of `chainsim PATH`.
/// Whether a line of help is `chainsim COMMAND`, with or without arguments.
bool IsExampleOf(const std::string& line, const std::string& command) {
  const std::string start = command.empty() ? "chainsim " : "chainsim " + command;
  return line.starts_with(start) &&
         (command.empty() || line.size() == start.size() || line[start.size()] == ' ');
}

std::vector<std::string> ExamplesIn(const std::string& help, const std::string& command = "") {
  std::vector<std::string> examples;
  for (const std::string& line : Lines(help)) {
    if (line.starts_with("  ") && IsExampleOf(line.substr(2), command)) {
      examples.push_back(line.substr(2));
    }
  }
  return examples;
}

std::string Help(const std::string& path) {
  std::vector<std::string> argv = {Chainsim};
  std::istringstream words(path);
  for (std::string word; words >> word;) argv.push_back(word);
  argv.push_back("--help");
  const ProcessResult help = RunProcess(argv);
  EXPECT_EQ(help.status, 0) << path << ": " << help.err;
  return help.out;
}

/// Every command below `path` that takes no subcommand of its own, each as
/// "run" or "sweep plan", with the examples its own help shows.
void CollectCommands(const std::string& path, std::vector<std::string>& leaves,
                     std::vector<std::string>& ownExamples) {
  const std::string help = Help(path);
  const std::vector<std::string> subcommands = SubcommandsIn(help);
  if (subcommands.empty()) {
    leaves.push_back(path);
    for (const std::string& example : ExamplesIn(help, path)) ownExamples.push_back(example);
    return;
  }
  for (const std::string& name : subcommands) {
    CollectCommands(path.empty() ? name : path + " " + name, leaves, ownExamples);
  }
}

}  // namespace

TEST(ReadmeTour, EveryStepRunsAsWrittenAndMakesWhatItsTextNames) {
  if (!DebianPythonHasH5py()) {
    SKIP_OR_FAIL_FOR_MISSING("/usr/bin/python3 cannot import h5py (python3-h5py)");
  }
  const std::vector<TourStep> steps = TourSteps(ReadFile(CHAINSIM_README));
  ASSERT_FALSE(steps.empty()) << "no shell blocks between the tour's markers in "
                              << CHAINSIM_README;

  // A fresh clone after its build: the commands find the programs in build/.
  TempFolder clone;
  fs::create_directory_symlink(BuildFolder, clone.File("build"));
  for (const TourStep& step : steps) {
    SCOPED_TRACE(step.commands);
    const ShellOutcome outcome = RunShellStep(step.commands, clone.path(), {}, StepLimit);
    ASSERT_TRUE(outcome.status.has_value()) << "still ran after " << StepLimit.count() << " ms";
    ASSERT_EQ(*outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find(step.prints), std::string::npos) << "the text shows it printing\n"
                                                                << step.prints << "\nnot\n"
                                                                << outcome.out;
    for (const std::string& file : NamedFiles(step.shows)) {
      EXPECT_TRUE(fs::exists(clone.File(file))) << "the text names " << file;
    }
    // How the runs end, in the order of the runs.
    size_t from = 0;
    for (const std::string& end : Quoted(step.shows, std::regex(R"(end=\w+)"))) {
      from = outcome.out.find(end, from);
      ASSERT_NE(from, std::string::npos) << "the text says " << end << " next\n" << outcome.out;
      from += end.size();
    }
  }
}

TEST(HelpExamples, EveryCommandHasOneAndTheyRunAsWrittenInTheirOrder) {
  const std::vector<std::string> listed = ExamplesIn(Help(""));
  std::vector<std::string> commands, ownExamples;
  CollectCommands("", commands, ownExamples);
  ASSERT_FALSE(commands.empty());
  for (const std::string& command : commands) {
    const auto isExample = [&](const std::string& line) { return IsExampleOf(line, command); };
    EXPECT_EQ(std::count_if(ownExamples.begin(), ownExamples.end(), isExample), 1)
        << "chainsim " << command << " --help shows no example of its own";
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), isExample), 1)
        << "chainsim --help shows no example of " << command;
  }
  EXPECT_EQ(std::set<std::string>(ownExamples.begin(), ownExamples.end()),
            std::set<std::string>(listed.begin(), listed.end()));

  TempFolder folder;
  const std::string path = "PATH=" + BuildFolder + ":" + std::getenv("PATH");
  for (const std::string& example : listed) {
    SCOPED_TRACE(example);
    const ShellOutcome outcome = RunShellStep(example, folder.path(), {path}, StepLimit);
    ASSERT_TRUE(outcome.status.has_value()) << "still ran after " << StepLimit.count() << " ms";
    ASSERT_EQ(*outcome.status, 0) << outcome.out << outcome.err;
  }
}

// A page of the manual shows a command in a ```sh block, and what it prints
// in the ```text block after it; the other blocks (summaries, equations,
// job scripts) are not run. Each page's commands run in their order in a
// folder of their own, as a reader pastes them after `make`.
TEST(ManualPages, EveryShownCommandRunsAndPrintsWhatThePageShows) {
  if (!DebianPythonHasH5py()) {
    SKIP_OR_FAIL_FOR_MISSING("/usr/bin/python3 cannot import h5py (python3-h5py)");
  }
  size_t shownOutputs = 0;
  for (const fs::path& page : ManualPages(CHAINSIM_DOCS)) {
    SCOPED_TRACE(page.filename().string());
    TempFolder clone;
    fs::create_directory_symlink(BuildFolder, clone.File("build"));
    for (const TourStep& step : ShellSteps(ReadFile(page.string()))) {
      SCOPED_TRACE(step.commands);
      const ShellOutcome outcome = RunShellStep(step.commands, clone.path(), {}, StepLimit);
      ASSERT_TRUE(outcome.status.has_value()) << "still ran after " << StepLimit.count() << " ms";
      ASSERT_EQ(*outcome.status, 0) << outcome.out << outcome.err;
      if (step.prints.empty()) continue;
      ++shownOutputs;
      EXPECT_NE(outcome.out.find(step.prints), std::string::npos) << "the page shows it printing\n"
                                                                  << step.prints << "\nnot\n"
                                                                  << outcome.out;
    }
  }
  EXPECT_GT(shownOutputs, 0u) << "the manual shows no command with its output";
}
