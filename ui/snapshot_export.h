#pragma once

#include <string>

/// The file chart k (1 to 7) is saved to at simulated time t:
/// DATA/Chart<k>_T_<t with one decimal>.bmp.
std::string SnapshotFileName(int chart, double t);
