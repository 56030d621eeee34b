// `cmake --install` into a fresh prefix, then the installed tree used as a
// newcomer uses it: from a folder of their own, with only the prefix's bin
// on the PATH. The helpers must be found where the tree puts them, not in
// the build folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/quick_start/shell_step.h"
#include "tests/support/manual_pages.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

/// The commands of the README tour's first step, as the README shows them.
std::string FirstTourStep(const std::string& readme) {
  const size_t tour = readme.find("<!-- tour begins -->");
  if (tour == std::string::npos) return "";
  const size_t open = readme.find("\n```sh\n", tour);
  if (open == std::string::npos) return "";
  const size_t begin = open + 7;
  const size_t end = readme.find("\n```\n", begin);
  return end == std::string::npos ? "" : readme.substr(begin, end + 1 - begin);
}

/// The script with every `build/chainsim` (the clone's build folder, where
/// the tour finds the program) as a plain `chainsim`, found on the PATH.
std::string FromPath(std::string script) {
  const std::string built = "build/chainsim";
  for (size_t at = script.find(built); at != std::string::npos; at = script.find(built, at)) {
    script.replace(at, built.size(), "chainsim");
  }
  return script;
}

class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempFolder;
    const ProcessResult install = RunProcess(
        {CHAINSIM_CMAKE, "--install", CHAINSIM_BUILD_FOLDER, "--prefix", prefix_->path()});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  static fs::path Prefix(const std::string& part) { return fs::path(prefix_->path()) / part; }

  static TempFolder* prefix_;
};

TempFolder* InstalledTree::prefix_ = nullptr;

TEST_F(InstalledTree, PutsTheProgramsOnBinAndTheHelpersOffIt) {
  const fs::path bin = Prefix(CHAINSIM_BINDIR);
  const fs::path helpers = Prefix(CHAINSIM_HELPERS_DIR);
  for (const char* program :
       {"chainsim", "chainsim101", "chainsim171", "chainsim201", "chainsim71"}) {
    EXPECT_TRUE(fs::is_regular_file(bin / program)) << program;
  }
  for (const char* helper : {"chainsim-pictures", "chainsim-view"}) {
    EXPECT_TRUE(fs::is_regular_file(helpers / helper)) << helper;
    EXPECT_FALSE(fs::exists(bin / helper)) << helper << " is no command of its own";
  }
}

TEST_F(InstalledTree, PutsTheManualBesideTheReadmeWithEveryPictureItShows) {
  const fs::path doc = Prefix(CHAINSIM_DOCDIR);
  ASSERT_TRUE(fs::is_regular_file(doc / "README.md"));
  for (const fs::path& page : ManualPages(CHAINSIM_DOCS)) {
    EXPECT_TRUE(fs::is_regular_file(doc / "docs" / page.filename())) << page.filename();
  }
  // Every link and picture of the installed pages, at the paths they name them by.
  std::vector<fs::path> installed = ManualPages(doc / "docs");
  installed.push_back(doc / "README.md");
  for (const fs::path& page : installed) {
    for (const std::string& link : UnresolvedLinks(page))
      ADD_FAILURE() << "not installed: " << link;
  }
  EXPECT_TRUE(fs::is_regular_file(doc / "docs" / "polaron.png"));
}

TEST_F(InstalledTree, RunsTheTourFirstStepFromAnotherFolderAndDrawsItsPictures) {
  const std::string step = FromPath(FirstTourStep(ReadFile(CHAINSIM_README)));
  ASSERT_NE(step.find("chainsim run"), std::string::npos) << "the tour's first step:\n" << step;
  ASSERT_NE(step.find("--plot pictures"), std::string::npos) << step;
  TempFolder elsewhere;
  const ShellOutcome outcome =
      RunShellStep(step, elsewhere.path(), {"PATH=" + Prefix(CHAINSIM_BINDIR).string()}, 300s);
  ASSERT_TRUE(outcome.status.has_value()) << "still ran after 300 s";
  ASSERT_EQ(*outcome.status, 0) << outcome.out << outcome.err;
  for (const char* picture : {"spacetime.png", "profile.png", "centre.png"}) {
    const fs::path path = fs::path(elsewhere.path()) / "pictures" / picture;
    EXPECT_TRUE(fs::is_regular_file(path) && fs::file_size(path) > 0) << path;
  }
}

TEST_F(InstalledTree, StartsTheViewerFromItsHelpers) {
  // chainsim view hands its arguments to chainsim-view whole: this help
  // is the viewer's own, printed without a display.
  TempFolder elsewhere;
  const ShellOutcome outcome = RunShellStep("chainsim view --help", elsewhere.path(),
                                            {"PATH=" + Prefix(CHAINSIM_BINDIR).string()}, 60s);
  ASSERT_TRUE(outcome.status.has_value());
  EXPECT_EQ(*outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Usage: chainsim view"), std::string::npos) << outcome.out;
}

TEST_F(InstalledTree, ImportsItsPythonModuleWithStubsFromItsSitePackages) {
  const std::string site = CHAINSIM_PYTHON_INSTALL_DIR;
  if (site.empty()) GTEST_SKIP() << "this build has no Python module";
  EXPECT_TRUE(fs::is_regular_file(Prefix(site) / "chainsim.pyi"));
  TempFolder elsewhere;
  const ProcessResult python =
      RunProcess({CHAINSIM_PYTHON, "-c",
                  "import os, chainsim\n"
                  "os.chdir('" +
                      elsewhere.path() +
                      "')\n"
                      "r = chainsim.run('chainsim71', steps=20)\n"
                      "print(os.path.dirname(chainsim.__file__), r.steps, r.end)\n"},
                 {"PYTHONPATH=" + Prefix(site).string()});
  ASSERT_EQ(python.status, 0) << python.err;
  EXPECT_EQ(python.out, Prefix(site).string() + " 20 stopped\n");
}

}  // namespace
