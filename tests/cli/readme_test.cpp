// The README's command summaries and notes say what the programs do: every
// option of `chainsim run` and `sweep plan`, the files a sweep leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cli/profile_table.h"
#include "profiles/parameter_table.h"

namespace {

std::string Readme() {
  std::ifstream readme(CHAINSIM_README);
  std::ostringstream text;
  text << readme.rdbuf();
  return text.str();
}

/// The fenced block that begins with the line `first`.
std::string BlockStartingWith(const std::string& text, const std::string& first) {
  const size_t start = text.find("```\n" + first);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find("```", start + 3) - start);
}

}  // namespace

TEST(Readme, CommandSummariesNameEveryOption) {
  const std::string readme = Readme();
  const std::string run = BlockStartingWith(readme, "build/chainsim run PROFILE");
  for (const char* option :
       {"--precision", "--steps", "--set", "--initial", "--output", "--fields", "--every", "--plot",
        "--state-out", "--records", "--diagnostics", "--quiet", "--resume"}) {
    EXPECT_NE(run.find(option), std::string::npos) << option;
  }
  const std::string plan = BlockStartingWith(readme, "chainsim sweep plan PROFILE");
  for (const char* option :
       {"--vary", "--set", "--initial", "--precision", "--fields", "--every", "--out"}) {
    EXPECT_NE(plan.find(option), std::string::npos) << option;
  }
}

TEST(Readme, NamesTheFilesASweepLeaves) {
  const std::string readme = Readme();
  EXPECT_NE(readme.find("NNNNNN.running.h5.log"), std::string::npos);
}

TEST(Readme, WritesTheModelDown) {
  const std::string readme = Readme();
  const size_t model = readme.find("## The model");
  ASSERT_NE(model, std::string::npos);
  const std::string section = readme.substr(model, readme.find("\n## ", model + 1) - model);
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
