/*
 * Names, opens and tidies the installer download's files. A version passes
 * is_plain_file_name_piece before any name is built from it. update_files derives the folder,
 * installer and partial paths, and open_update_folder holds that folder open or turns a refusal
 * into error text. remove_other_installers clears other versions' files, and open_own_installer
 * reopens the finished installer through the folder just before it runs.
 */
#include "updater/update_files.hpp"

#include <string>
#include <variant>

namespace velkor {
namespace {

constexpr std::string_view installer_prefix = "velkor-setup-";
constexpr std::string_view update_folder_name = "velkor-update";

}  // namespace

bool is_plain_file_name_piece(std::string_view version) {
  // The length and leading-dot rules come first, so the empty text, ".", ".." and ".hidden" fail
  // before any character is looked at.
  if (version.empty() || version.size() > 64 || version.front() == '.') return false;
  for (const char c : version) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '+' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

UpdateFiles update_files(const std::filesystem::path& own_temp_dir, std::string_view version) {
  const std::filesystem::path folder = own_temp_dir / update_folder_name;
  std::filesystem::path installer = folder / (std::string(installer_prefix) + std::string(version) + ".run");
  std::filesystem::path partial = installer;
  // Only the last extension changes: version 1.2.3 gives velkor-setup-1.2.3.run and
  // velkor-setup-1.2.3.part.
  partial.replace_extension("part");
  return {folder, std::move(installer), std::move(partial)};
}

Expected<posix::OwnFolder> open_update_folder(const OwnTempDir& own, posix::Missing missing) {
  auto opened = posix::OwnFolder::open(own.root, own.below / update_folder_name, missing);
  if (auto* folder = std::get_if<posix::OwnFolder>(&opened)) return std::move(*folder);
  const posix::FolderRefusal& refused = std::get<posix::FolderRefusal>(opened);
  const std::string where = "，已拒绝使用：" + refused.folder.string();
  // Each named refusal gets its own text, followed by the refused folder's path.
  switch (refused.reason) {
    case posix::FolderRefusal::Reason::link:
      return Error{"更新文件夹是符号链接" + where};
    case posix::FolderRefusal::Reason::not_a_folder:
      return Error{"更新文件夹不是文件夹" + where};
    case posix::FolderRefusal::Reason::other_users:
      return Error{"更新文件夹属于其他用户" + where};
    case posix::FolderRefusal::Reason::writable_by_others:
      return Error{"更新文件夹可被其他用户写入" + where};
    case posix::FolderRefusal::Reason::unusable:
      break;
  }
  // A folder that cannot be made fails as a file in it would, with the system's text.
  return Error{posix::os_error_text(refused.error)};
}

void remove_other_installers(const posix::OwnFolder& folder, const UpdateFiles& files) {
  for (const std::string& name : folder.names()) {
    // Names are matched by prefix and ending alone, so any version's installer or partial file
    // qualifies, and the current pair is spared only by exact name.
    const bool ours = name.starts_with(installer_prefix) && (name.ends_with(".run") || name.ends_with(".part"));
    // What cannot be removed now is tried again at the next download.
    if (ours && name != files.installer.filename().string() && name != files.partial.filename().string())
      folder.remove(name);
  }
}

std::optional<posix::Descriptor> open_own_installer(const std::optional<OwnTempDir>& own,
                                                    const std::filesystem::path& installer) {
  if (!own) return std::nullopt;
  const auto folder = open_update_folder(*own, posix::Missing::refuse);
  // With Missing::refuse a vanished folder is not made again. An installer whose parent is not, as
  // text, the held folder's path is refused rather than opened elsewhere.
  if (!folder || installer.parent_path() != folder->path()) return std::nullopt;
  return folder->open_own_file(installer.filename().string());
}

}  // namespace velkor
