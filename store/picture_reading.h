#pragma once

/// How the picture program reads a data file under chainsim's watch (see
/// DrawPicturesContained): what it reports on the descriptor chainsim gave
/// it, and the limit it keeps on its own memory while it reads.

/// What the picture program writes to the descriptor its third argument
/// names once it has read and checked the data file: from then on it draws.
inline constexpr char ReadReport = 'r';
/// What it writes there while it reads, at most twice a second, when it
/// has read more of the file: the reading's deadline then starts again, so
/// that an honest file of any size is read and a stalled reader is not.
inline constexpr char ReadProgress = 'p';

/// The picture program's own limit while it reads a data file: its address
/// space may grow by ReadBudgetBytes, which the reader holds the values it
/// reads to before it reads them (a compressed file holds more than its
/// size), and 64 MiB for the library's caches, so that a damaged file that
/// makes the library allocate without end stops soon. Lowers the soft
/// RLIMIT_AS; EndReadingLimit raises it again to the hard limit for the
/// drawing.
void BeginReadingLimit();
void EndReadingLimit();
