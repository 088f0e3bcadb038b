#pragma once
// Folders of the user's own: no other user can make a name in them first, as anyone can in
// the shared temporary folder. POSIX only.
#include <filesystem>
#include <optional>

namespace velkor::posix {

// $XDG_CACHE_HOME when it is an absolute path, else .cache in the home folder ($HOME when
// absolute, else the user database's entry); nothing when neither gives one.
std::optional<std::filesystem::path> user_cache_dir();

}  // namespace velkor::posix
