#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/output_file.h"

/// One path a run writes, as the command line names it.
struct NamedOutput {
  std::string option;  // "--output", "--records", "--state-out", "--plot"
  std::string path;
};

/// The names chainsim-pictures gives the pictures in its folder.
inline constexpr const char* PictureNames[] = {"profile.png", "displacement.png", "spacetime.png",
                                               "centre.png", "energy.png"};

/// Throws OutputError if two of the outputs are one file: the same device
/// and inode for files that exist (a symbolic or a hard link is the file it
/// names), the same canonical folder and name for files that do not. The
/// pictures of a --plot folder count as outputs of their own.
void CheckDistinctOutputs(const std::vector<NamedOutput>& outputs);

/// A file a run writes, claimed before the run starts so that a run that is
/// refused or fails early changes no file:
///  - the file is locked against other runs and readers (an advisory flock,
///    the lock HDF5 takes too); if another holds it, the claim is refused;
///  - the run writes under a temporary name in the same folder until
///    Publish renames it over the file, at the run's first refresh; until
///    then an existing file is left as it was;
///  - a file that did not exist is held by an empty placeholder until then,
///    so that two runs started together on a new name cannot both have it.
/// A device or a pipe (/dev/null, /dev/stdout) is written directly.
/// Every failure throws OutputError naming the path.
class OutputClaim {
 public:
  /// lockWritten: the claim also locks the file it hands out for writing;
  /// false for a file whose writer takes the lock itself (HDF5).
  OutputClaim(const NamedOutput& output, bool lockWritten);
  /// Discards the claim unless it was published.
  ~OutputClaim();
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;

  const std::string& path() const { return path_; }
  /// Where the run writes: the temporary name until Publish, then the file.
  const std::string& writingPath() const { return published_ ? final_ : writing_; }
  /// The written file's descriptor, open for writing; the caller owns it.
  int TakeDescriptor();

  /// Puts what was written in place of the file. Throws OutputError.
  void Publish();
  bool published() const { return published_; }
  /// Removes the temporary file and a placeholder, leaving an existing file
  /// as it was. Never throws.
  void Discard() noexcept;

 private:
  void Claim(bool lockWritten);

  std::string path_;         // as given
  std::string final_;        // the file itself, past symbolic links
  std::string writing_;      // the temporary name, or final_ for a device
  int lockDescriptor_ = -1;  // the claimed file's (or placeholder's), locked
  int descriptor_ = -1;      // the written file's
  bool direct_ = false;      // a device or a pipe, written in place
  bool placeholder_ = false;
  dev_t placeholderDevice_ = 0;
  ino_t placeholderInode_ = 0;
  bool published_ = false;
};

/// The folder --plot names: checked before the run, made only when the
/// pictures are drawn, and removed again if nothing was drawn into it.
class PictureFolder {
 public:
  /// Throws OutputError if the folder (or its nearest existing parent, for
  /// one still to be made) is not a folder this process can write in:
  /// a file is made there and removed again to find out.
  explicit PictureFolder(std::string folder);
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  const std::string& path() const { return folder_; }
  /// Makes the folder and the parents it lacks. Throws OutputError.
  void Make();
  /// Removes the folders Make made, as far as they are empty. Never throws.
  void RemoveIfEmpty() noexcept;

 private:
  std::string folder_;
  std::vector<std::filesystem::path> made_;  // outermost first
};
