#include "platform/posix/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/posix/files.hpp"

namespace velkor::posix {

std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) noexcept {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer for good.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  if (status.st_size < 0 || static_cast<unsigned long long>(status.st_size) > limit) return std::nullopt;
  try {
    // The file may grow after fstat: one byte beyond the limit tells.
    std::string text(limit + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
      const ssize_t n = read(file.get(), text.data() + size, text.size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      size += static_cast<std::size_t>(n);
    }
    if (size > limit) return std::nullopt;
    text.resize(size);
    return text;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace velkor::posix
