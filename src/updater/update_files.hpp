#pragma once
// Where the installer download lives: "velkor-update" in the user's own temporary folder
// (Shell::own_temp_dir), where no other user can make that name first.
#include <filesystem>
#include <string_view>

namespace velkor {

// A published version goes into file names unaltered, so only a plain file-name piece
// passes: ASCII letters, digits, ".", "+", "-" and "_", not starting with "." and at
// most 64 characters. Anything else ("../x", "a/b") could name a file elsewhere.
bool is_plain_file_name_piece(std::string_view version);

struct UpdateFiles {
  std::filesystem::path folder;
  std::filesystem::path installer;  // velkor-setup-<version>.run
  std::filesystem::path partial;    // velkor-setup-<version>.part, while the body streams
};

UpdateFiles update_files(const std::filesystem::path& own_temp_dir, std::string_view version);

// Removes the installers and partial files of other versions from the folder. The user's
// own folder, unlike the shared temporary one, is never emptied by the system, so each
// update would otherwise leave its installer there for good.
void remove_other_installers(const UpdateFiles& files);

}  // namespace velkor
