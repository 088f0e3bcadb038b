#include "updater/update_files.hpp"

#include <string>

namespace velkor {
namespace {

constexpr std::string_view installer_prefix = "velkor-setup-";

}  // namespace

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
  std::filesystem::path installer = folder / (std::string(installer_prefix) + std::string(version) + ".run");
  std::filesystem::path partial = installer;
  partial.replace_extension("part");
  return {folder, std::move(installer), std::move(partial)};
}

void remove_other_installers(const UpdateFiles& files) {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(files.folder, failed)) {
    const std::string name = entry.path().filename().string();
    const bool ours = name.starts_with(installer_prefix) &&
                      (name.ends_with(".run") || name.ends_with(".part"));
    // What cannot be removed now is tried again at the next download.
    if (ours && entry.path() != files.installer && entry.path() != files.partial)
      std::filesystem::remove(entry.path(), failed);
  }
}

}  // namespace velkor
