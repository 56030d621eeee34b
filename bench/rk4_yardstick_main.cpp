// rk4_yardstick: a complete run of a program's chain by the yardstick step
// (bench/rk4_yardstick.h), with the batch runner's command line as far as
// bench/ab_run.sh uses it:
//   rk4_yardstick run PROFILE [--steps N] [--quiet]
// The same initial state, steps and refresh cadence with its norm cut-off as
// `chainsim run`, without files; prints a summary line like it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/rk4_yardstick.h"
#include "profiles/program_profile.h"
#include "run/run_loop.h"

int main(int argc, char** argv) {
  if (argc < 3 || std::string(argv[1]) != "run") {
    std::fprintf(stderr, "usage: rk4_yardstick run PROFILE [--steps N] [--quiet]\n");
    return 2;
  }
  const ProgramProfile* profile = FindProfile(argv[2]);
  if (profile == nullptr) {
    std::fprintf(stderr, "rk4_yardstick: unknown profile '%s'\n", argv[2]);
    return 2;
  }
  int32_t stepLimit = NoStepLimit;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--steps" && i + 1 < argc) stepLimit = std::atoi(argv[++i]);
  }
  const Chain chain = ProgramChain(*profile);
  const ModelParamsRecord& p = chain.Params();
  YardstickChain yardstick(p, chain.State(), chain.SiteEnergies(), chain.Tilts());

  double t = 0.0;
  double norm = 0.0;
  int32_t steps = 0;
  int64_t nextRefresh = p.refreshEvery;
  const char* end = "completed";
  for (int32_t step = 0; step < p.Nt - 1 && steps < stepLimit; ++step) {
    t += p.h;
    norm = yardstick.Step();
    ++steps;
    if (step >= nextRefresh || step == 0) {
      nextRefresh += p.refreshEvery;
      if (norm > NormCutOff) {
        end = "cut-off";
        break;
      }
    }
  }
  if (steps == stepLimit && steps < p.Nt - 1) end = "stopped";
  std::printf("steps=%d t=%.17g norm=%.17g end=%s yardstick\n", steps, t, norm, end);
  return 0;
}
