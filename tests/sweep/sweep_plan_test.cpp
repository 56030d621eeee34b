/*
 * Tests sweep plans, shards and Slurm scripts: how varied parameters expand into points, how
 * ranges and lists parse, what CheckPlan and PlanFromJson refuse and how a StopToken halts them,
 * that shards split points without overlap, and what SlurmScript writes and refuses.
 */
#include "sweep/sweep_plan.h"

#include <gtest/gtest.h>

#include <set>

#include "profiles/run_settings.h"
#include "sweep/sweep_slurm.h"

namespace {

// A token that is never requested, so checks and parses run to their end.
const StopToken NoStop;

// Two eta values by three kappa values give six points, with Max_t fixed.
SweepPlan TwoByThree() {
  SweepPlan plan;
  plan.profile = "chainsim71";
  plan.fixed = {"Max_t=5"};
  plan.varied = {{"eta", {"0.5", "1"}}, {"kappa", {"1", "2", "3"}}};
  plan.version = "test";
  return plan;
}

}  // namespace

TEST(SweepPlan, TheLastVariedParameterVariesFastest) {
  const SweepPlan plan = TwoByThree();
  ASSERT_EQ(plan.PointCount(), 6);
  // Point 4 takes eta index 4 / 3 = 1 ("1") and kappa index 4 % 3 = 1 ("2"), which is what
  // SettingsOf(4) shows below.
  const std::vector<std::vector<std::string>> expected = {{"0.5", "1"}, {"0.5", "2"}, {"0.5", "3"},
                                                          {"1", "1"},   {"1", "2"},   {"1", "3"}};
  for (int64_t point = 0; point < 6; ++point) {
    EXPECT_EQ(plan.VariedValuesOf(point), expected[point]) << point;
  }
  // Fixed settings come first, then the varied ones in the plan's order.
  EXPECT_EQ(plan.SettingsOf(4), (std::vector<std::string>{"Max_t=5", "eta=1", "kappa=2"}));
}

TEST(SweepPlan, RangesIncludeBothEndsAndListsKeepTheirText) {
  // start:end:count; 0:1:5 has step (1 - 0) / (5 - 1) = 0.25.
  EXPECT_EQ(ParseVarySpec("eta", "0:1:5"),
            (std::vector<std::string>{"0", "0.25", "0.5", "0.75", "1"}));
  // Equal ends with a count of 1 give one value, whereas "1:2:1" is refused below.
  EXPECT_EQ(ParseVarySpec("eta", "2:2:1"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(ParseVarySpec("eta", "1e-3,2,0.1"), (std::vector<std::string>{"1e-3", "2", "0.1"}));
  // Values between the ends are written so that they read back exactly.
  const std::vector<std::string> thirds = ParseVarySpec("kappa", "0:1:4");
  EXPECT_EQ(std::stod(thirds[1]), 1.0 / 3.0);
}

TEST(SweepPlan, LogRangesAreEvenInTheLogarithmAndKeptInThePlan) {
  // 0.5 to 8 over 5 values has ratio (8 / 0.5)^(1/4) = 2, giving 0.5, 1, 2, 4 and 8.
  const VariedParameter kappa = ParseVaried("kappa", "0.5:8:5:log");
  EXPECT_TRUE(kappa.log);
  ASSERT_EQ(kappa.values.size(), 5u);
  EXPECT_EQ(kappa.values.front(), "0.5");
  EXPECT_EQ(kappa.values.back(), "8");
  for (size_t i = 1; i < kappa.values.size(); ++i) {
    EXPECT_NEAR(std::stod(kappa.values[i]) / std::stod(kappa.values[i - 1]), 2.0, 1e-12) << i;
  }
  EXPECT_FALSE(ParseVaried("kappa", "0.5:8:5").log);
  EXPECT_FALSE(ParseVaried("kappa", "1,2,4").log);

  SweepPlan plan = TwoByThree();
  plan.varied[1] = kappa;
  ASSERT_NO_THROW(CheckPlan(plan, NoStop));
  const std::string json = PlanToJson(plan);
  // The scale is written into the JSON and must survive a round trip unchanged.
  EXPECT_NE(json.find("\"scale\": \"log\""), std::string::npos) << json;
  const SweepPlan again = PlanFromJson(json, NoStop);
  EXPECT_FALSE(again.varied[0].log);
  EXPECT_TRUE(again.varied[1].log);
  EXPECT_EQ(PlanToJson(again), json);

  // A log range must stay above 0, also in an edited plan.
  for (const char* given : {"0:8:5:log", "-1:8:5:log", "1:8:5:lin", "1:8:5:log:x"}) {
    EXPECT_THROW(ParseVaried("kappa", given), UsageError) << given;
  }
  // Built directly rather than through ParseVaried, so only CheckPlan can refuse a log range that
  // crosses 0.
  plan.varied[1] = VariedParameter("delta", {"-1", "1"}, true);
  EXPECT_THROW(CheckPlan(plan, NoStop), UsageError);
  std::string edited = json;
  // Swaps the scale's value for one that is not known, so the parse must fail.
  edited.replace(edited.find("\"log\""), 5, "\"cubic\"");
  EXPECT_THROW(PlanFromJson(edited, NoStop), UsageError);
}

TEST(SweepPlan, RefusesMalformedSpecsAndBadValues) {
  // "1:2" lacks a count, "1:2:0" has count 0, "1:2:1" has one value but two different ends, "1,,2"
  // has an empty item, and "1:inf:3" has an infinite end.
  const char* badSpecs[] = {"1:2", "1:2:0", "1:2:x", "a:2:3", "1:2:1", "1,,2", "", "1:inf:3"};
  for (const char* given : badSpecs) {
    EXPECT_THROW(ParseVarySpec("eta", given), UsageError) << given;
  }
  struct Case {
    std::vector<VariedParameter> varied;
    std::vector<std::string> fixed;
  };
  // Each plan differs from TwoByThree only in its varied and fixed parts, and each is refused for
  // the one reason noted.
  const Case badPlans[] = {
      {{{"N", {"1"}}}, {}},                            // out of range
      {{{"foo", {"1"}}}, {}},                          // no such parameter
      {{{"h", {"0.01", "0"}}}, {}},                    // the second value
      {{{"eta", {"1"}}, {"eta", {"2"}}}, {}},          // the same name twice
      {{{"eta", {"1", "1", "2"}}}, {}},                // a value twice
      {{{"eta", {"0.5", "5e-1"}}}, {}},                // one number, spelt twice
      {{{"eta", ParseVarySpec("eta", "1:1:3")}}, {}},  // a range of one value
      {{{"eta", {"1"}}}, {"wSquared=0"}},              // a bad fixed setting
      {{{"h", {"1e-12"}}}, {"Max_t=1"}},               // too many steps for one run
      {{}, {}},                                        // nothing varied
  };
  for (const Case& c : badPlans) {
    SweepPlan plan = TwoByThree();
    plan.varied = c.varied;
    plan.fixed = c.fixed;
    EXPECT_THROW(CheckPlan(plan, NoStop), UsageError) << PlanToJson(plan);
  }
  // The unchanged plan passes, so each refusal above comes from its own change.
  EXPECT_NO_THROW(CheckPlan(TwoByThree(), NoStop));
}

TEST(SweepPlan, ReadsBackFromItsJson) {
  const SweepPlan plan = TwoByThree();
  const std::string json = PlanToJson(plan);
  EXPECT_EQ(PlanToJson(PlanFromJson(json, NoStop)), json);
  // A field of the wrong type and text that is not JSON are both refused.
  EXPECT_THROW(PlanFromJson("{\"profile\": 1}", NoStop), UsageError);
  EXPECT_THROW(PlanFromJson("not json", NoStop), UsageError);
}

TEST(SweepPlan, ATokenStopsTheCheckAndTheParse) {
  // Point 1 takes too many steps for one run: only the check of every
  // point finds it, and a stopped check ends before it.
  SweepPlan plan = TwoByThree();
  plan.fixed = {"Max_t=1"};
  // With h = 1e-12 and Max_t = 1, point 1 needs on the order of 1e12 steps; the check prefixes its
  // message with "point 1: ".
  plan.varied = {{"h", {"0.01", "1e-12"}}};
  StopToken stop;
  try {
    CheckPlan(plan, stop);
    ADD_FAILURE() << "point 1 was not refused";
  } catch (const UsageError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("point 1: ")) << error.what();
  }
  const std::string json = PlanToJson(plan);
  // Before the request the parse completes.
  ASSERT_NO_THROW(PlanFromJson(json, stop));
  stop.Request();
  // Once stop is requested, the check returns quietly before reaching point 1, whereas the parse
  // throws.
  EXPECT_NO_THROW(CheckPlan(plan, stop));
  try {
    PlanFromJson(json, stop);
    ADD_FAILURE() << "a stopped parse read the plan";
  } catch (const UsageError& error) {
    EXPECT_STREQ(error.what(), "stopped while reading the plan");
  }
}

TEST(Shard, ShardsAreDisjointAndCoverEveryPoint) {
  // For 1, 2, 3 and 7 shards over points 0 to 19, the multiset counts each point once per shard
  // holding it, so 1 means exactly one shard.
  for (int64_t count : {1, 2, 3, 7}) {
    std::multiset<int64_t> covered;
    for (int64_t index = 0; index < count; ++index) {
      const Shard shard = ParseShard(std::to_string(index) + "/" + std::to_string(count));
      for (int64_t point = 0; point < 20; ++point) {
        if (shard.Holds(point)) covered.insert(point);
      }
    }
    for (int64_t point = 0; point < 20; ++point) EXPECT_EQ(covered.count(point), 1u) << point;
  }
  // The index must lie in [0, count), the count must be positive, and nothing may follow the
  // numbers.
  for (const char* bad : {"2/2", "-1/2", "0/0", "1", "a/b", "0/2x"}) {
    EXPECT_THROW(ParseShard(bad), UsageError) << bad;
  }
}

namespace {

// Four array tasks over ten points.
SlurmOptions FourTasks() {
  SlurmOptions options;
  options.tasks = 4;
  options.points = 10;
  return options;
}

}  // namespace

TEST(SlurmScript, RunsTheShardOfItsTaskAndRequeuesItWhenStopped) {
  SlurmOptions options = FourTasks();
  options.time = "01:00:00";
  options.maxRunning = 2;
  options.cpusPerTask = 3;
  options.memory = "4G";
  options.account = "phys";
  options.qos = "long";
  options.extra = {"--exclusive", "--constraint=avx512"};
  options.setup = "module load hdf5\nexport OMP_NUM_THREADS=1";
  // The folder and the program path, which has a blank, are both passed through ShellWord quoting.
  const std::string script = SlurmScript("/data/sweep", "/opt/chain sim/chainsim", options);
  // The array runs 0 to tasks - 1, with "%2" capping running tasks at maxRunning; TERM reaches the
  // batch shell 60 s before the limit, and the script then requeues its own task.
  for (const char* line :
       {"#SBATCH --array=0-3%2\n", "#SBATCH --time=01:00:00\n", "#SBATCH --cpus-per-task=3\n",
        "#SBATCH --mem=4G\n", "#SBATCH --account=phys\n", "#SBATCH --qos=long\n",
        "#SBATCH --exclusive\n", "#SBATCH --constraint=avx512\n", "#SBATCH --requeue\n",
        "#SBATCH --signal=B:TERM@60\n", "#SBATCH --chdir=/data/sweep\n",
        "\nmodule load hdf5\nexport OMP_NUM_THREADS=1\n",
        "'/opt/chain sim/chainsim' sweep run '/data/sweep' --shard "
        "\"$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\"",
        "scontrol requeue \"${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}\""}) {
    EXPECT_NE(script.find(line), std::string::npos) << line << " in\n" << script;
  }
  // sbatch reads no #SBATCH line after the first command.
  EXPECT_LT(script.rfind("#SBATCH"), script.find("\nmodule")) << script;
  // A single quote closes the quoted word, adds an escaped quote, then reopens the quotes.
  EXPECT_EQ(ShellWord("it's"), "'it'\\''s'");
}

TEST(SlurmScript, RefusesWhatSlurmWouldOrWhatWouldBreakTheScript) {
  struct Case {
    const char* what;
    void (*spoil)(SlurmOptions&);
    std::string folder = "/data/sweep";
  };
  // Each case spoils one option of FourTasks, or the folder, so the refusal comes from that change
  // alone.
  const std::vector<Case> cases = {
      {"more tasks than Slurm's limit",
       [](SlurmOptions& o) { o.tasks = o.points = MaxArrayTasks + 1; }},
      {"no task", [](SlurmOptions& o) { o.tasks = 0; }},
      {"more tasks than points", [](SlurmOptions& o) { o.tasks = 11; }},
      {"a time that carries a line", [](SlurmOptions& o) { o.time = "1:00\n#SBATCH --x"; }},
      {"a partition with a command", [](SlurmOptions& o) { o.partition = "debug;rm"; }},
      {"memory in no unit Slurm has", [](SlurmOptions& o) { o.memory = "4GB"; }},
      {"an account with a blank", [](SlurmOptions& o) { o.account = "my group"; }},
      {"a qos with a newline", [](SlurmOptions& o) { o.qos = "a\nb"; }},
      {"two options in one", [](SlurmOptions& o) { o.extra = {"--exclusive --mem=1G"}; }},
      {"a short option", [](SlurmOptions& o) { o.extra = {"-N 2"}; }},
      {"a quoted value", [](SlurmOptions& o) { o.extra = {"--comment='x y'"}; }},
      {"an option the script sets", [](SlurmOptions& o) { o.extra = {"--array=0-9"}; }},
      {"an option chainsim has", [](SlurmOptions& o) { o.extra = {"--time=10"}; }},
      // sbatch takes any unambiguous abbreviation of a long option.
      {"--signal abbreviated", [](SlurmOptions& o) { o.extra = {"--sig=B:KILL@1"}; }},
      {"--array abbreviated", [](SlurmOptions& o) { o.extra = {"--arr=0-99"}; }},
      {"--output abbreviated", [](SlurmOptions& o) { o.extra = {"--outp=/tmp/x"}; }},
      {"--chdir abbreviated", [](SlurmOptions& o) { o.extra = {"--chd=/"}; }},
      {"--no-requeue abbreviated", [](SlurmOptions& o) { o.extra = {"--no-requeu"}; }},
      {"--cpus-per-task abbreviated", [](SlurmOptions& o) { o.extra = {"--cpus-per=64"}; }},
      {"--open-mode abbreviated", [](SlurmOptions& o) { o.extra = {"--open=truncate"}; }},
      {"a one-letter abbreviation", [](SlurmOptions& o) { o.extra = {"--w=hostname"}; }},
      {"an #SBATCH line among the setup",
       [](SlurmOptions& o) { o.setup = "module load x\n#SBATCH --mem=1G\n"; }},
      {"a folder with a blank", [](SlurmOptions&) {}, "/data/a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SlurmOptions options = FourTasks();
    c.spoil(options);
    EXPECT_THROW(SlurmScript(c.folder, "/c", options), UsageError);
  }
  SlurmOptions options = FourTasks();
  options.tasks = 12;
  try {
    SlurmScript("/data/sweep", "/c", options);
    ADD_FAILURE() << "12 tasks for 10 points taken";
  } catch (const UsageError& error) {
    // The message states the point count, so the user sees the limit that was exceeded.
    EXPECT_NE(std::string(error.what()).find("10 points"), std::string::npos) << error.what();
  }
  options.tasks = 10;
  // Tasks equal to points is the largest count accepted.
  EXPECT_NO_THROW(SlurmScript("/data/sweep", "/c", options)) << "as many tasks as points";
  // Options that begin like an own option but are longer are other options.
  options.extra = {"--mem-per-cpu=2G", "--cpus-per-gpu=4", "--time-min=10", "--parsable"};
  EXPECT_NO_THROW(SlurmScript("/data/sweep", "/c", options));
}
