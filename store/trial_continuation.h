#pragma once

#include <string>

/// Does to a data file opened in memory (nothing reaches the disk) what
/// continuing its run does to it: drops the final state, writes a new one
/// and the checkpoint, writes its last row over and appends more. Damage
/// that only writing reaches (a state's address, a chunk index that new
/// rows extend) fails or crashes here, in a contained read, before the
/// continuation changes the file. Throws DataFileError naming what cannot
/// be written. The whole file is read into memory: for files within the
/// read budget only.
void TryContinuingInMemory(const std::string& path);
