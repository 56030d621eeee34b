#pragma once

#include <string>
#include <vector>

/// The on-site energies of a --site-energies file: one real number a line
/// (blank lines and lines from '#' on are skipped), exactly N of them, each
/// finite. Only a regular file is read, of lines of at most 1024 characters
/// and at most (N + 64) such lines. Throws UsageError ("--site-energies
/// PATH: ...") naming the line that is wrong.
std::vector<double> ReadSiteEnergiesFile(const std::string& path, int32_t N);
