#include "updater/update_files.hpp"

#include <string>

namespace velkor {

bool is_plain_file_name_piece(std::string_view version) {
  if (version.empty() || version.size() > 64 || version.front() == '.') return false;
  for (const char c : version) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '+' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

UpdateFiles update_files(const std::filesystem::path& own_temp_dir, std::string_view version) {
  const std::filesystem::path folder = own_temp_dir / "velkor-update";
  std::filesystem::path installer = folder / ("velkor-setup-" + std::string(version) + ".run");
  std::filesystem::path partial = installer;
  partial.replace_extension("part");
  return {folder, std::move(installer), std::move(partial)};
}

}  // namespace velkor
