#pragma once

#include <string>
#include <system_error>

/// The folder of the running program, from /proc/self/exe; empty with
/// error set if that cannot be read.
std::string ProgramFolder(std::error_code& error);

/// The path of one of chainsim's helper programs (chainsim-pictures,
/// chainsim-view), which users do not start themselves. An installed tree
/// keeps them under libexec/chainsim, found from the bin folder of the
/// running program, so that they stay off the PATH; a build folder has them
/// beside it. Empty with error set if the running program cannot be found.
std::string HelperProgram(const std::string& name, std::error_code& error);
