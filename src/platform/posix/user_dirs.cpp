/*
 * Finds the user's cache folder from the environment, falling back to the user database for the
 * home folder. Only absolute paths are taken, so an empty or relative variable counts as unset.
 */
#include "platform/posix/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velkor::posix {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value && value[0] == '/') return std::filesystem::path(value);
  return std::nullopt;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto home = absolute_variable("HOME")) return home;
  // A fixed buffer: an entry too large for it makes getpwuid_r fail, and then no home folder is
  // found.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_cache_dir() {
  if (auto cache = absolute_variable("XDG_CACHE_HOME")) return cache;
  // A relative $XDG_CACHE_HOME is passed over here rather than treated as an error.
  if (auto home = home_dir()) return *home / ".cache";
  return std::nullopt;
}

}  // namespace velkor::posix
