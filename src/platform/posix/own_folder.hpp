#pragma once
// The user's own folders (the single-instance lock's folder without $XDG_RUNTIME_DIR, the
// update folder), one policy for all of them. POSIX only.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/posix/files.hpp"
#include "util/expected.hpp"

namespace velkor::posix {

// Why a folder on the way is not used; each caller words it in its own place. `folder` is
// the folder (or the link on the way) as reached, links before it followed.
struct FolderRefusal {
  enum class Reason { unusable, link, not_a_folder, other_users, writable_by_others };
  Reason reason;
  std::filesystem::path folder;
  int error = 0;  // the system's error number, for `unusable`
};

enum class Missing { make, refuse };

// A folder of the user's own, held open, and every folder on its path checked: whatever
// is done in it goes through its descriptor, so the folder checked is the folder written,
// whatever is renamed on the way meanwhile.
//
// Two rules, one for the folders on the way to the root of its place (the user's cache
// folder), one for the root and the folders below it, each checked on the open descriptor:
// - on the way, from "/" down, as OpenSSH's safe_path checks: every folder root's or the
//   user's, and writable by no one else unless it has the sticky bit (as /tmp has), in
//   which no one else can rename or remove what root or the user put there. A symbolic link
//   on the way is followed only when root or the user owns it, and the folders it leads to
//   are held to the same rule;
// - from the root down: the user's own, and writable by no one else, sticky bit or not.
//   Below the root a symbolic link is refused.
// Either way a folder writable by its group passes when the group's only member is the
// user (user-private groups, as Debian's OpenSSH accepts), and a refused folder is never
// repaired: whoever could change it may already have put their own things in it or below
// it, and a folder that others share is not ours to change.
class OwnFolder {
 public:
  // Opens the absolute `root`, then each folder of the relative `below` inside the one
  // above it. A missing one is made with mode 0700 (missing folders named in `root` too, as
  // the XDG rules ask; never one that a link leads to) or refused, as `missing` says.
  static std::variant<OwnFolder, FolderRefusal> open(const std::filesystem::path& root,
                                                     const std::filesystem::path& below, Missing missing);

  OwnFolder(OwnFolder&& other) noexcept = default;
  OwnFolder& operator=(OwnFolder&&) = delete;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

  // A new regular file `name` for writing, mode 0600. The creation is exclusive and follows
  // no link, so it never opens something that was there (a stale partial file, a FIFO, a
  // link, a hard link to a file elsewhere); whatever has the name is removed when it is in
  // the way, and the creation tried once more.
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
  // `name` opened for reading, when it is a regular file of the user's own in this folder
  // that no one else may write; nothing otherwise. The opening follows no link and never
  // waits on a FIFO, and the file is judged on its open descriptor: what is held is what
  // was checked, whatever has its name later.
  std::optional<Descriptor> open_own_file(std::string_view name) const;

 private:
  OwnFolder(Descriptor fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  Descriptor fd_;
  std::filesystem::path path_;
};

}  // namespace velkor::posix
