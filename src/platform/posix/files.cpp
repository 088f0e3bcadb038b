#include "platform/posix/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace velkor::posix {

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

void make_folder_and_parents(const std::filesystem::path& folder) {
  if (folder.empty() || mkdir(folder.c_str(), 0700) == 0 || errno != ENOENT) return;
  const std::filesystem::path parent = folder.parent_path();
  if (parent == folder) return;
  make_folder_and_parents(parent);
  mkdir(folder.c_str(), 0700);
}

std::optional<std::string> ensure_private_folder(const std::filesystem::path& folder) {
  // A folder that cannot be made fails where the partial file would: its absence is
  // what the check below meets, with the same text that creating the file would give.
  make_folder_and_parents(folder);
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) return os_error_text(errno);
  const std::string where = "：" + folder.string();
  if (S_ISLNK(status.st_mode)) return "更新文件夹是符号链接，已拒绝使用" + where;
  if (!S_ISDIR(status.st_mode)) return "更新文件夹不是文件夹，已拒绝使用" + where;
  if (status.st_uid != geteuid()) return "更新文件夹属于其他用户，已拒绝使用" + where;
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "更新文件夹可被其他用户写入，已拒绝使用" + where;
  return std::nullopt;
}

Expected<FileWriter> FileWriter::create(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error{os_error_text(errno)};
  return FileWriter(fd);
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<std::string> FileWriter::close(mode_t mode) {
  const int fd = std::exchange(fd_, -1);
  const int mode_error = fchmod(fd, mode) == 0 ? 0 : errno;
  // close reports a write that failed late (a full disk on some file systems).
  const int close_error = ::close(fd) == 0 ? 0 : errno;
  if (mode_error != 0) return os_error_text(mode_error);
  if (close_error != 0) return os_error_text(close_error);
  return std::nullopt;
}

bool can_create_file(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  unlink(path.c_str());
  return fd >= 0;
}

}  // namespace velkor::posix
