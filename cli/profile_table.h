#pragma once

#include <string>

/// The four programs' values as `chainsim profiles` prints them: one line per
/// parameter, with its command-line name, the symbol the window's caption
/// shows for it, what it is, and its value in each program (the shortest
/// decimal that reads back as the same double).
std::string ProfileTable();
