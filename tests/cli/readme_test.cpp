// The README and the manual in docs/ say what the programs do: the command
// summaries name every option of `chainsim run` and `sweep plan`, the model
// page writes the equations and every parameter down, and every link and
// picture of every page is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "cli/profile_table.h"
#include "profiles/parameter_table.h"
#include "tests/support/manual_pages.h"
#include "tests/support/process.h"

namespace fs = std::filesystem;

namespace {

std::string Manual(const std::string& name) {
  return ReadFile((fs::path(CHAINSIM_DOCS) / name).string());
}

/// The fenced block that begins with the line `first`.
std::string BlockStartingWith(const std::string& text, const std::string& first) {
  const size_t start = text.find("```\n" + first);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find("```", start + 3) - start);
}

}  // namespace

TEST(Manual, CommandSummariesNameEveryOption) {
  const std::string run =
      BlockStartingWith(Manual("command-line.md"), "build/chainsim run PROFILE");
  for (const char* option :
       {"--precision", "--steps", "--set", "--initial", "--output", "--fields", "--every", "--plot",
        "--state-out", "--records", "--diagnostics", "--quiet", "--resume"}) {
    EXPECT_NE(run.find(option), std::string::npos) << option;
  }
  const std::string plan = BlockStartingWith(Manual("sweeps.md"), "chainsim sweep plan PROFILE");
  for (const char* option :
       {"--vary", "--set", "--initial", "--precision", "--fields", "--every", "--out"}) {
    EXPECT_NE(plan.find(option), std::string::npos) << option;
  }
}

TEST(Manual, NamesTheFilesASweepLeaves) {
  EXPECT_NE(Manual("sweeps.md").find("NNNNNN.running.h5.log"), std::string::npos);
}

TEST(Manual, WritesTheModelDown) {
  const std::string section = Manual("model.md");
  ASSERT_TRUE(section.starts_with("# The model\n")) << "docs/model.md";
  for (const char* equation :
       {"i db_n/dt = E_n b_n + eta (b_{n-1} + b_{n+1})", "du_n/dt = V_n",
        "dV_n/dt = - wSquared u_n - wPrime V_n - |b_n|^2", "kappaW2 = kappa * wSquared",
        "E_hop  = 2 eta", "E_osc  = kappaW2", "Nt − 1 steps", "0, 2K, 3K"}) {
    EXPECT_NE(section.find(equation), std::string::npos) << equation;
  }
  // Every parameter a run can be given is explained.
  for (const ParameterSpec& parameter : ModelParameters()) {
    if (parameter.role == ParameterRole::Derived) continue;
    EXPECT_NE(section.find(std::string("| `") + parameter.name + "` |"), std::string::npos)
        << parameter.name;
  }
  // The four programs' values, exactly as `chainsim profiles` prints them.
  EXPECT_NE(section.find("```\n" + ProfileTable() + "```"), std::string::npos);
}

TEST(ProfileTable, ShowsTheWindowsSymbolsBesideTheCommandLineNames) {
  const std::string table = ProfileTable();
  const auto line = [&](const std::string& name) {
    const size_t at = table.find("\n" + name + " ");
    return at == std::string::npos ? "" : table.substr(at + 1, table.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line("wPrime").find("ω'"), std::string::npos) << line("wPrime");
  EXPECT_NE(line("wSquared").find("ω"), std::string::npos) << line("wSquared");
  EXPECT_NE(line("eta").find("η"), std::string::npos);
  EXPECT_NE(line("kappa").find("κ"), std::string::npos);
  // chainsim101, chainsim171, chainsim201, chainsim71 in that order.
  EXPECT_NE(line("wPrime").find("0.006"), std::string::npos);
  EXPECT_NE(line("Nt").find("999999"), std::string::npos);
  EXPECT_NE(line("eta").find("1.276"), std::string::npos);
  EXPECT_NE(line("initialScheme").find("FlatReal"), std::string::npos);
}

TEST(ManualPages, AnchorsAreTheCodeHostsOwn) {
  const struct {
    const char* heading;
    const char* anchor;
  } cases[] = {
      {"Disorder, rings and a bath", "disorder-rings-and-a-bath"},
      {"Watching a run: `chainsim view`", "watching-a-run-chainsim-view"},
      {"The mean-field limit", "the-mean-field-limit"},
      {"run.h5, row by row", "runh5-row-by-row"},
  };
  for (const auto& [heading, anchor] : cases) EXPECT_EQ(HeadingAnchor(heading), anchor) << heading;
  // A shell comment in a fenced block is no heading.
  EXPECT_EQ(AnchorsOf("# Page\n\n```\n#!/bin/sh\n```\n## Part\n"),
            (std::vector<std::string>{"page", "part"}));
}

TEST(ManualPages, EveryLinkAndPictureResolves) {
  std::vector<fs::path> pages = ManualPages(CHAINSIM_DOCS);
  ASSERT_FALSE(pages.empty()) << "no pages in " << CHAINSIM_DOCS;
  pages.push_back(CHAINSIM_README);
  const fs::path bench = fs::path(CHAINSIM_DOCS).parent_path() / "bench";
  pages.push_back(bench / "README.md");
  pages.push_back(bench / "NOTES.md");
  for (const fs::path& page : pages) {
    for (const std::string& link : UnresolvedLinks(page))
      ADD_FAILURE() << "no such file or heading: " << link;
  }
  // A link to a missing heading or picture is found; one to a page beside it is not.
  TempFolder folder;
  std::ofstream(folder.File("a.md")) << "# A\n\n[b](b.md), [a part](#a-part), ![p](p.png)\n";
  std::ofstream(folder.File("b.md")) << "# B\n";
  EXPECT_EQ(UnresolvedLinks(folder.File("a.md")),
            (std::vector<std::string>{"#a-part (from a.md)", "p.png (from a.md)"}));
}

TEST(ManualPages, TheReadmeLinksEveryPage) {
  const std::vector<fs::path> linked = LinkedFiles(CHAINSIM_README);
  for (const fs::path& page : ManualPages(CHAINSIM_DOCS)) {
    EXPECT_NE(std::find(linked.begin(), linked.end(), page.lexically_normal()), linked.end())
        << page.filename() << " is in no table of contents";
  }
}

TEST(ManualPages, TheLayoutNamesEveryFolderOfTheSource) {
  const std::string layout = BlockStartingWith(Manual("architecture.md"), "core/ ");
  ASSERT_FALSE(layout.empty()) << "docs/architecture.md shows no layout";
  const fs::path source = fs::path(CHAINSIM_DOCS).parent_path();
  // Every folder named there is one, and every folder that builds a part is named.
  const std::regex named(R"(\n([a-z_/]+)/ )");
  for (std::sregex_iterator it(layout.begin(), layout.end(), named), end; it != end; ++it) {
    EXPECT_TRUE(fs::is_directory(source / (*it)[1].str())) << (*it)[1];
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
    if (!fs::exists(entry.path() / "CMakeLists.txt")) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_NE(layout.find("\n" + name + "/ "), std::string::npos) << name;
  }
}
