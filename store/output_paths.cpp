#include "store/output_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const std::string& what, const std::string& path, const std::string& why) {
  throw OutputError(what + " " + path + ": " + why);
}

/// The path with its symbolic links followed as far as they lead: a link
/// to a file still to be made stands for that file.
fs::path FollowLinks(const fs::path& path) {
  fs::path current = path;
  std::error_code error;
  for (int hops = 0; hops < 40 && fs::is_symlink(current, error); ++hops) {
    const fs::path target = fs::read_symlink(current, error);
    if (error) break;
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

/// Where a file that does not exist yet would be made: its canonical folder
/// and its name; empty if its folder is not there.
std::string FutureName(const fs::path& path) {
  const fs::path followed = FollowLinks(path);
  std::error_code error;
  fs::path folder = followed.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path canonical = fs::canonical(folder, error);
  if (error || !fs::is_directory(canonical, error)) return "";
  return (canonical / followed.filename()).string();
}

struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // for one that does not exist

  bool operator==(const Identity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : name == other.name;
  }
};

Identity IdentityOf(const std::string& path) {
  struct stat status = {};
  if (::stat(path.c_str(), &status) == 0) return {true, status.st_dev, status.st_ino, ""};
  const std::string name = FutureName(path);
  return {false, 0, 0, name.empty() ? path : name};
}

mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void CheckDistinctOutputs(const std::vector<NamedOutput>& outputs) {
  struct Entry {
    std::string shown;  // "--records r.csv"
    Identity identity;
  };
  std::vector<Entry> entries;
  for (const NamedOutput& output : outputs) {
    if (output.path.empty()) continue;
    entries.push_back({output.option + " " + output.path, IdentityOf(output.path)});
    if (output.option != "--plot") continue;
    for (const char* name : PictureNames) {
      const std::string picture = output.path + "/" + name;
      entries.push_back({"the picture " + picture, IdentityOf(picture)});
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = i + 1; j < entries.size(); ++j) {
      if (entries[i].identity == entries[j].identity) {
        throw OutputError(entries[i].shown + " and " + entries[j].shown + " are the same file");
      }
    }
  }
}

OutputClaim::OutputClaim(const NamedOutput& output, bool lockWritten) : path_(output.path) {
  try {
    // HDF5 seeks in its file: a data file on a device or a pipe (/dev/null)
    // would fail at its first write, so it is refused with the other outputs.
    struct stat status = {};
    if (output.option == "--output" && ::stat(path_.c_str(), &status) == 0 &&
        !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
      Refuse("cannot write", path_,
             "a data file must be a regular file, not a device or a pipe (HDF5 seeks in it)");
    }
    Claim(lockWritten);
  } catch (...) {
    Discard();
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    throw;
  }
}

void OutputClaim::Claim(bool lockWritten) {
  struct stat status = {};
  const bool exists = ::stat(path_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) Refuse("cannot create", path_, "it is a directory");
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a pipe is written where it is, as the user asked.
    direct_ = true;
    final_ = writing_ = path_;
    descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor_ < 0) Refuse("cannot write", path_, std::strerror(errno));
    return;
  }
  std::error_code error;
  final_ = exists ? fs::canonical(path_, error).string() : FutureName(path_);
  if (error) Refuse("cannot write", path_, error.message());
  if (final_.empty()) {
    const fs::path folder = FollowLinks(path_).parent_path();
    Refuse("cannot create", path_, "no folder " + folder.string());
  }
  const fs::path folder = fs::path(final_).parent_path();

  // The lock is taken on the file the run will replace, before anything is
  // changed; a file that is not there yet is made empty to be locked.
  mode_t mode = CreationMode();
  if (exists) {
    if (::access(final_.c_str(), W_OK) != 0) Refuse("cannot write", path_, std::strerror(errno));
    lockDescriptor_ = ::open(final_.c_str(), O_RDONLY | O_CLOEXEC);
    mode = status.st_mode & 07777;
  } else {
    lockDescriptor_ = ::open(final_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    placeholder_ = lockDescriptor_ >= 0;
  }
  if (lockDescriptor_ < 0) Refuse("cannot write", path_, std::strerror(errno));
  if (placeholder_) {
    struct stat made = {};
    ::fstat(lockDescriptor_, &made);
    placeholderDevice_ = made.st_dev;
    placeholderInode_ = made.st_ino;
  }
  if (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
    Refuse("cannot write", path_,
           errno == EWOULDBLOCK
               ? "another run is writing it or a program is reading it (unable to lock file)"
               : std::strerror(errno));
  }

  std::string hidden = ".";
  hidden += fs::path(final_).filename().string();
  hidden += ".XXXXXX";
  std::string temporary = (folder / hidden).string();
  descriptor_ = ::mkstemp(temporary.data());
  if (descriptor_ < 0) {
    // The file is replaced by a new one beside it. A pseudo file system
    // such as /proc answers ENOENT for the folder that is plainly there.
    const std::string why = errno == ENOENT ? "it takes no new files" : std::strerror(errno);
    Refuse("cannot write", path_,
           "no file can be made in " + folder.string() + " to take its place: " + why);
  }
  writing_ = temporary;
  ::fchmod(descriptor_, mode);
  ::fcntl(descriptor_, F_SETFD, FD_CLOEXEC);
  if (lockWritten && ::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
    Refuse("cannot write", path_, std::strerror(errno));
  }
  if (!lockWritten) {
    // Its writer opens and locks it itself.
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

OutputClaim::~OutputClaim() {
  if (!published_) Discard();
  if (descriptor_ >= 0) ::close(descriptor_);
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
}

int OutputClaim::TakeDescriptor() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

void OutputClaim::Publish() {
  if (published_) return;
  if (!direct_ && ::rename(writing_.c_str(), final_.c_str()) != 0) {
    Refuse("cannot write", path_, std::strerror(errno));
  }
  published_ = true;
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
  lockDescriptor_ = -1;
}

void OutputClaim::Discard() noexcept {
  if (published_ || direct_) return;
  if (!writing_.empty()) ::unlink(writing_.c_str());
  writing_.clear();
  if (placeholder_) {
    // Only the empty file this claim made, not one put there since.
    struct stat status = {};
    if (::stat(final_.c_str(), &status) == 0 && status.st_dev == placeholderDevice_ &&
        status.st_ino == placeholderInode_ && status.st_size == 0) {
      ::unlink(final_.c_str());
    }
    placeholder_ = false;
  }
  if (lockDescriptor_ >= 0) ::close(lockDescriptor_);
  lockDescriptor_ = -1;
}

PictureFolder::PictureFolder(std::string folder) : folder_(std::move(folder)) {
  std::error_code error;
  fs::path existing = fs::absolute(folder_, error);
  // The nearest part of the path that is there must be a folder.
  while (!fs::exists(existing, error) && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  if (!fs::is_directory(existing, error)) {
    Refuse("--plot", folder_, existing.string() + " is not a folder");
  }
  std::string probe = (existing / ".chainsim-probe-XXXXXX").string();
  const int descriptor = ::mkstemp(probe.data());
  if (descriptor < 0) {
    Refuse("--plot", folder_, "cannot write in " + existing.string() + ": " + std::strerror(errno));
  }
  ::close(descriptor);
  ::unlink(probe.c_str());
}

void PictureFolder::Make() {
  std::error_code error;
  fs::path part;
  for (const fs::path& piece : fs::absolute(folder_, error)) {
    part /= piece;
    if (fs::exists(part, error)) continue;
    if (!fs::create_directory(part, error)) {
      Refuse("--plot", folder_, "cannot create the folder: " + error.message());
    }
    made_.push_back(part);
  }
  if (!fs::is_directory(folder_, error)) Refuse("--plot", folder_, "cannot create the folder");
}

void PictureFolder::RemoveIfEmpty() noexcept {
  std::error_code error;
  for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
    if (!fs::is_empty(*folder, error) || error) break;
    fs::remove(*folder, error);
  }
  made_.clear();
}
