#pragma once
// Files written where other users may also write (the shared temporary folder), and the
// system's texts for failures. POSIX only.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace velkor::posix {

// The system's message for an error number, then " (os error N)".
std::string os_error_text(int code);

// Makes `folder` and its missing parents, each with mode 0700 (what the XDG base directory
// rules ask of a folder they find missing); existing ones are left as they are. Failures
// are left to the caller's next step, which meets the absent folder.
void make_folder_and_parents(const std::filesystem::path& folder);

// Makes `folder` with mode 0700 when it is absent (its missing parents as well). An
// error text when it is not there afterwards (the system's text for the absent folder)
// or cannot be read, or when it is a symbolic link, belongs to another user or is
// writable by others: anyone who can change it can swap its files.
std::optional<std::string> ensure_private_folder(const std::filesystem::path& folder);

// One file written from the start, opened without following a symbolic link.
class FileWriter {
 public:
  // Creates the file with mode 0600, or empties the one there.
  static Expected<FileWriter> create(const std::filesystem::path& path);
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&&) = delete;
  ~FileWriter();

  // Writes all of `bytes`; the error text when that fails.
  std::optional<std::string> write(std::string_view bytes);
  // Gives the file `mode` and closes it; the error text of the first step that fails.
  std::optional<std::string> close(mode_t mode);

 private:
  explicit FileWriter(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Whether a file can be created at `path`: it is created (emptied when it exists) and
// removed again, whatever the creation gave.
bool can_create_file(const std::filesystem::path& path);

}  // namespace velkor::posix
