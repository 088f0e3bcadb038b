#pragma once
// The user's own folders (the single-instance lock's folder without $XDG_RUNTIME_DIR, the
// update folder), one policy for all of them. POSIX only.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/posix/files.hpp"
#include "util/expected.hpp"

namespace velkor::posix {

// Why a folder on the way is not used; each caller words it in its own place.
struct FolderRefusal {
  enum class Reason { unusable, link, not_a_folder, other_users, writable_by_others };
  Reason reason;
  std::filesystem::path folder;
  int error = 0;  // the system's error number, for `unusable`
};

enum class Missing { make, refuse };

// A folder of the user's own, held open. Every folder from the root of its place (the
// user's cache folder, which may be a link to a folder) down to it was opened without
// following a link below the root and checked on the open descriptor, and whatever is done in it goes through that descriptor: the folder
// checked is the folder written, whatever is renamed on the way meanwhile.
class OwnFolder {
 public:
  // Opens `root`, then each folder of the relative `below` inside the one above it. A
  // missing one is made with mode 0700 (missing parents of `root` too, as the XDG rules
  // ask) or refused, as `missing` says. A folder below the root that is a link, no folder, another
  // user's or writable by others (group or anyone, sticky or not) is refused, never
  // repaired: whoever could change it may already have put their own things in it or
  // below it, and the root is a folder other programs share, whose mode is not ours to
  // change.
  static std::variant<OwnFolder, FolderRefusal> open(const std::filesystem::path& root,
                                                     const std::filesystem::path& below, Missing missing);

  OwnFolder(OwnFolder&& other) noexcept;
  OwnFolder& operator=(OwnFolder&&) = delete;
  ~OwnFolder();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // A new regular file `name` for writing, mode 0600. Whatever has that name is removed
  // first (a stale partial file, a FIFO, a link); the creation is exclusive and follows
  // no link, so it never opens something that was there.
  Expected<FileWriter> create_file(std::string_view name) const;
  // Renames within this folder, replacing a file of the name `to`; the system's text on
  // failure.
  std::optional<std::string> rename(std::string_view from, std::string_view to) const;
  // Removes the entry `name` (not a folder); a failure is left to the caller's next step.
  void remove(std::string_view name) const;
  // The names of the folder's entries, "." and ".." left out.
  std::vector<std::string> names() const;
  // Whether the folder's path still leads to this folder: nobody moved it, or a folder
  // above it, away meanwhile.
  bool still_at_its_path() const;
  // Whether `name` is a regular file of the user's own that no one else may write.
  bool holds_own_file(std::string_view name) const;

 private:
  OwnFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace velkor::posix
