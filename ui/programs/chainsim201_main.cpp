/*
 * The chainsim201 window program, run with its profile.
 */
#include "profiles/program_profile.h"
#include "ui/window_program.h"

int main(int argc, char* argv[]) { return RunWindowProgram(argc, argv, Chainsim201Profile); }
