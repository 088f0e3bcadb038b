#pragma once
// Where the installer download lives: "velkor-update" in the user's own temporary folder
// (Shell::own_temp_dir), where no other user can make that name first.
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/posix/own_folder.hpp"
#include "platform/shell.hpp"
#include "util/expected.hpp"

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

// The update folder, held open, every folder from the user's cache folder down checked as
// the user's own folders are (posix::OwnFolder); a missing one is made or refused as
// `missing` says. The error text names the refused folder and why.
Expected<posix::OwnFolder> open_update_folder(const OwnTempDir& own, posix::Missing missing);

// Removes the installers and partial files of other versions from the folder. The user's
// own folder, unlike the shared temporary one, is never emptied by the system, so each
// update would otherwise leave its installer there for good.
void remove_other_installers(const posix::OwnFolder& folder, const UpdateFiles& files);

// The installer as it is about to run, held open: `installer` names a file in the update
// folder, every folder on its path checked again, and it is a regular file of the user's
// own that no one else may write. Nothing otherwise. What is held is what runs, whatever
// has its name later.
std::optional<posix::Descriptor> open_own_installer(const std::optional<OwnTempDir>& own,
                                                    const std::filesystem::path& installer);

}  // namespace velkor
