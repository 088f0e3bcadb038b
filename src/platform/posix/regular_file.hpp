#pragma once
// Reading a small file that anyone could have replaced by something else.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velkor::posix {

// The whole content of a regular file (a link to one is followed) of at most `limit`
// bytes. Nothing for anything else: missing, unreadable, larger, a folder, a FIFO, a
// device or a socket. Never blocks on opening, never reads more than `limit` + 1 bytes.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) noexcept;

}  // namespace velkor::posix
