#pragma once
// Files written and the system's texts for failures. POSIX only.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velkor::posix {

// The system's message for an error number, then " (os error N)".
std::string os_error_text(int code);

// An open descriptor, closed with its holder (none: -1).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept;
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// One file written from the start; OwnFolder::create_file makes one.
class FileWriter {
 public:
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&&) = delete;
  ~FileWriter();

  // Writes all of `bytes`; the error text when that fails.
  std::optional<std::string> write(std::string_view bytes);
  // Gives the file `mode` and closes it; the error text of the first step that fails.
  std::optional<std::string> close(mode_t mode);

 private:
  friend class OwnFolder;
  explicit FileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether a file can be created at `path`: it is created (emptied when it exists) and
// removed again, whatever the creation gave.
bool can_create_file(const std::filesystem::path& path);

}  // namespace velkor::posix
