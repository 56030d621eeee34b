// The README's command summaries and notes say what the programs do: every
// option of `chainsim run` and `sweep plan`, the files a sweep leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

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

TEST(Readme, NamesTheFilesASweepLeavesAndCountsRight) {
  const std::string readme = Readme();
  EXPECT_NE(readme.find("NNNNNN.running.h5.log"), std::string::npos);
  // Three make targets follow the build commands, not two.
  EXPECT_EQ(readme.find("Both install"), std::string::npos);
}
