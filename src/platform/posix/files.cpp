/*
 * Wraps POSIX descriptors so each is closed by exactly one holder, writes whole files, and turns
 * error numbers into the system's text. Descriptor and FileWriter hand their number over on a move
 * by leaving -1 behind, so a moved-from holder closes nothing. FileWriter::close takes the number
 * out first, so the destructor afterwards skips it.
 */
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

Descriptor::Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileWriter::FileWriter(FileWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> FileWriter::write(std::string_view bytes) {
  // A short write drops the bytes taken and loops for the rest; an interrupted call is tried
  // again.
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
  // Close runs even when the mode fails, so the descriptor is not left open; the mode's error is
  // reported first.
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
