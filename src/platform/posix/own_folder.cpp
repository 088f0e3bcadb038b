#include "platform/posix/own_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

#include "platform/posix/private_group.hpp"

namespace velkor::posix {
namespace {

namespace fs = std::filesystem;
using Reason = FolderRefusal::Reason;
using Opened = std::variant<Descriptor, FolderRefusal>;

// The kernel's own limit on the links of one path.
constexpr int link_limit = 40;

// Which of the two rules a folder is held to (see OwnFolder).
enum class Rule { on_the_way, own };

std::optional<Reason> judge(const struct stat& status, Rule rule) {
  const uid_t user = geteuid();
  const bool owner_trusted = status.st_uid == user || (rule == Rule::on_the_way && status.st_uid == 0);
  if (!owner_trusted) return Reason::other_users;
  // In a sticky folder others may add names of their own but not take root's or the
  // user's; the next folder on the way is judged by its owner.
  if (rule == Rule::on_the_way && (status.st_mode & S_ISVTX) != 0) return std::nullopt;
  if ((status.st_mode & S_IWOTH) != 0) return Reason::writable_by_others;
  if ((status.st_mode & S_IWGRP) != 0 && !is_private_group(status.st_gid, user)) return Reason::writable_by_others;
  return std::nullopt;
}

// Opens `name` in `parent` as a folder without following a link, making it when missing
// and asked to, and judges the open descriptor by `rule`. `flags` add to the opening's.
Opened open_checked(int parent, const std::string& name, const fs::path& shown, bool make, Rule rule, int flags) {
  const int open_flags = flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Descriptor fd(openat(parent, name.c_str(), open_flags));
  if (!fd && errno == ENOENT && make) {
    // Whoever made it meanwhile, the checks below judge it; one that cannot be made fails
    // as a file in it would, as missing.
    mkdirat(parent, name.c_str(), 0700);
    fd = Descriptor(openat(parent, name.c_str(), open_flags));
  }
  if (!fd) {
    const int error = errno;
    struct stat status {};
    // O_PATH with O_NOFOLLOW meets a link as ENOTDIR, a plain opening as ELOOP.
    if ((error == ELOOP || error == ENOTDIR) && fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
      return FolderRefusal{S_ISLNK(status.st_mode) ? Reason::link : Reason::not_a_folder, shown};
    return FolderRefusal{Reason::unusable, shown, error};
  }
  struct stat status {};
  if (fstat(fd.get(), &status) != 0) return FolderRefusal{Reason::unusable, shown, errno};
  if (auto refused = judge(status, rule)) return FolderRefusal{*refused, shown};
  return fd;
}

// What a link in `parent` leads to; nothing (errno set) when it cannot be read.
std::optional<fs::path> link_target(int parent, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t size = readlinkat(parent, name.c_str(), target.data(), target.size());
    if (size < 0) return std::nullopt;
    if (static_cast<std::size_t>(size) < target.size()) {
      target.resize(static_cast<std::size_t>(size));
      return fs::path(target);
    }
    target.resize(target.size() * 2);
  }
}

// One name still to walk: part of the root as given, which may be made when missing, or
// part of where a link leads, which is never made.
struct Step {
  std::string name;
  bool named;
};

// Walks from "/" to `root` as the kernel resolves a path, one folder at a time, each held
// open and judged as a folder on the way (links followed only when root's or the user's),
// and then judges the folder reached as the user's own. Descriptors opened with O_PATH: a
// folder on the way need not be readable, only searchable.
Opened open_root(const fs::path& root, Missing missing) {
  if (!root.is_absolute()) return FolderRefusal{Reason::unusable, root, EINVAL};
  std::deque<Step> steps;
  for (const fs::path& part : root.relative_path()) steps.push_back({part.string(), true});
  // "/" and each folder after it on the way to where the walk is; `at` names that place.
  std::vector<Descriptor> held;
  fs::path at = "/";
  {
    Opened top = open_checked(AT_FDCWD, "/", at, false, Rule::on_the_way, O_PATH);
    if (auto* refused = std::get_if<FolderRefusal>(&top)) return std::move(*refused);
    held.push_back(std::move(std::get<Descriptor>(top)));
  }
  int links = 0;
  while (!steps.empty()) {
    const Step step = std::move(steps.front());
    steps.pop_front();
    if (step.name.empty() || step.name == ".") continue;
    if (step.name == "..") {
      if (held.size() > 1) {
        held.pop_back();
        at = at.parent_path();
      }
      continue;
    }
    const int parent = held.back().get();
    const fs::path shown = at / step.name;
    struct stat entry {};
    if (fstatat(parent, step.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
      // Whoever owns a link decides where it leads, whenever they like.
      if (entry.st_uid != geteuid() && entry.st_uid != 0) return FolderRefusal{Reason::other_users, shown};
      if (++links > link_limit) return FolderRefusal{Reason::unusable, shown, ELOOP};
      const std::optional<fs::path> target = link_target(parent, step.name);
      if (!target) return FolderRefusal{Reason::unusable, shown, errno};
      std::vector<Step> led;
      for (const fs::path& part : target->relative_path()) led.push_back({part.string(), false});
      steps.insert(steps.begin(), led.begin(), led.end());
      if (target->is_absolute()) {
        held.resize(1);
        at = "/";
      }
      continue;
    }
    Opened next = open_checked(parent, step.name, shown, step.named && missing == Missing::make, Rule::on_the_way,
                               O_PATH);
    if (auto* refused = std::get_if<FolderRefusal>(&next)) return std::move(*refused);
    held.push_back(std::move(std::get<Descriptor>(next)));
    at = shown;
  }
  struct stat status {};
  if (fstat(held.back().get(), &status) != 0) return FolderRefusal{Reason::unusable, root, errno};
  if (auto refused = judge(status, Rule::own)) return FolderRefusal{*refused, root};
  return std::move(held.back());
}

}  // namespace

std::variant<OwnFolder, FolderRefusal> OwnFolder::open(const std::filesystem::path& root,
                                                       const std::filesystem::path& below, Missing missing) {
  Opened opened = open_root(root, missing);
  std::filesystem::path path = root;
  for (const std::filesystem::path& name : below) {
    if (std::holds_alternative<FolderRefusal>(opened)) break;
    if (name.empty()) continue;  // a trailing separator
    const int parent = std::get<Descriptor>(opened).get();
    path /= name;
    opened = name == ".." || name == "." || name == "/"
                 ? Opened{FolderRefusal{Reason::unusable, path, EINVAL}}
                 : open_checked(parent, name.string(), path, missing == Missing::make, Rule::own, O_RDONLY);
  }
  if (auto* refused = std::get_if<FolderRefusal>(&opened)) return std::move(*refused);
  return OwnFolder(std::move(std::get<Descriptor>(opened)), std::move(path));
}

Expected<FileWriter> OwnFolder::create_file(std::string_view name) const {
  const std::string file(name);
  const auto create = [&] {
    return openat(fd(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  };
  // Whatever has the name is met by the exclusive creation itself, which never opens it.
  int created = create();
  if (created < 0 && errno == EEXIST) {
    unlinkat(fd(), file.c_str(), 0);
    created = create();
  }
  if (created < 0) return Error{os_error_text(errno)};
  return FileWriter(created);
}

std::optional<std::string> OwnFolder::rename(std::string_view from, std::string_view to) const {
  if (renameat(fd(), std::string(from).c_str(), fd(), std::string(to).c_str()) != 0) return os_error_text(errno);
  return std::nullopt;
}

void OwnFolder::remove(std::string_view name) const { unlinkat(fd(), std::string(name).c_str(), 0); }

std::vector<std::string> OwnFolder::names() const {
  std::vector<std::string> out;
  // The listing takes a descriptor of its own, with its own reading position.
  const int listing = openat(fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  return fstat(fd(), &held) == 0 && lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::optional<Descriptor> OwnFolder::open_own_file(std::string_view name) const {
  Descriptor file(openat(fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {}, folder {};
  if (!file || fstat(file.get(), &status) != 0 || fstat(fd(), &folder) != 0) return std::nullopt;
  const bool own = S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
                   (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && status.st_dev == folder.st_dev;
  if (!own) return std::nullopt;
  return file;
}

}  // namespace velkor::posix
