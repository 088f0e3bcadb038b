#include "platform/posix/own_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace velkor::posix {
namespace {

using Opened = std::variant<int, FolderRefusal>;

// Opens `name` in `parent` (AT_FDCWD for a whole path) as a folder, following a link only
// when asked to, making it when missing and asked to, and checks the open descriptor.
Opened open_checked(int parent, const std::filesystem::path& name, const std::filesystem::path& shown,
                    Missing missing, bool follow_link) {
  using Reason = FolderRefusal::Reason;
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = openat(parent, name.c_str(), flags);
  if (fd < 0 && errno == ENOENT && missing == Missing::make) {
    // Whoever made it meanwhile, the checks below judge it; one that cannot be made fails
    // as a file in it would, as missing.
    mkdirat(parent, name.c_str(), 0700);
    fd = openat(parent, name.c_str(), flags);
  }
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    if ((error == ELOOP || error == ENOTDIR) &&
        fstatat(parent, name.c_str(), &status, follow_link ? 0 : AT_SYMLINK_NOFOLLOW) == 0)
      return FolderRefusal{S_ISLNK(status.st_mode) ? Reason::link : Reason::not_a_folder, shown};
    return FolderRefusal{Reason::unusable, shown, error};
  }
  struct stat status {};
  std::optional<FolderRefusal> refused;
  if (fstat(fd, &status) != 0) {
    refused = FolderRefusal{Reason::unusable, shown, errno};
  } else if (status.st_uid != geteuid()) {
    refused = FolderRefusal{Reason::other_users, shown};
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refused = FolderRefusal{Reason::writable_by_others, shown};
  }
  if (!refused) return fd;
  close(fd);
  return *refused;
}

}  // namespace

std::variant<OwnFolder, FolderRefusal> OwnFolder::open(const std::filesystem::path& root,
                                                       const std::filesystem::path& below, Missing missing) {
  if (missing == Missing::make) make_folder_and_parents(root);
  std::filesystem::path path = root;
  // The root may be a link (a cache folder moved to another disk, say): only the user can
  // place one in their home, and the folder it leads to is checked as any other.
  Opened opened = open_checked(AT_FDCWD, root, path, missing, true);
  for (const std::filesystem::path& name : below) {
    if (std::holds_alternative<FolderRefusal>(opened)) break;
    if (name.empty()) continue;  // a trailing separator
    const int parent = std::get<int>(opened);
    path /= name;
    opened = name == ".." || name == "." || name == "/"
                 ? Opened{FolderRefusal{FolderRefusal::Reason::unusable, path, EINVAL}}
                 : open_checked(parent, name, path, missing, false);
    close(parent);
  }
  if (auto* refused = std::get_if<FolderRefusal>(&opened)) return std::move(*refused);
  return OwnFolder(std::get<int>(opened), std::move(path));
}

OwnFolder::OwnFolder(OwnFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OwnFolder::~OwnFolder() {
  if (fd_ >= 0) close(fd_);
}

Expected<FileWriter> OwnFolder::create_file(std::string_view name) const {
  const std::string file(name);
  unlinkat(fd_, file.c_str(), 0);
  const int fd = openat(fd_, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  return FileWriter(fd);
}

std::optional<std::string> OwnFolder::rename(std::string_view from, std::string_view to) const {
  if (renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) != 0) return os_error_text(errno);
  return std::nullopt;
}

void OwnFolder::remove(std::string_view name) const { unlinkat(fd_, std::string(name).c_str(), 0); }

std::vector<std::string> OwnFolder::names() const {
  std::vector<std::string> out;
  // The listing takes a descriptor of its own, with its own reading position.
  const int listing = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return out;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return out;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  closedir(dir);
  return out;
}

bool OwnFolder::still_at_its_path() const {
  struct stat held {}, named {};
  return fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool OwnFolder::holds_own_file(std::string_view name) const {
  struct stat status {};
  return fstatat(fd_, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace velkor::posix
