#include "cli/helper_programs.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string ProgramFolder(std::error_code& error) {
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return "";
  return self.parent_path().string();
}

std::string HelperProgram(const std::string& name, std::error_code& error) {
  const std::string folder = ProgramFolder(error);
  if (error) return "";
  // Relative to the bin folder, so that a tree moved whole (a prefix
  // copied, a module system's folder) still finds its helpers.
  const fs::path installed = fs::path(folder) / CHAINSIM_HELPERS_FROM_BIN / name;
  std::error_code missing;
  if (fs::exists(installed, missing)) return installed.lexically_normal().string();
  return (fs::path(folder) / name).string();
}
