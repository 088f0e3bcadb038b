#pragma once
// The hand-off on Linux: /bin/sh runs one fixed script, which takes the installer, the
// program's folder and the program's path as its positional arguments, so no path is
// ever part of a script text. It waits, runs the installer silently into the folder
// (through pkexec when the folder is not writable), waits for it and starts the
// program again.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace velkor {

// What the script itself runs; the program uses the defaults.
struct LinuxHandoff {
  std::chrono::seconds wait{2};             // lets the program end before the installer starts
  std::filesystem::path elevate{"pkexec"};  // asks the user for the rights the folder needs
};

std::string linux_handoff_script(bool writable, const LinuxHandoff& handoff = {});

// The full command: /bin/sh -c <script> velkor-update <installer> <folder> <program>.
std::vector<std::string> linux_handoff_command(const std::filesystem::path& installer,
                                               const std::filesystem::path& folder,
                                               const std::filesystem::path& program, bool writable,
                                               const LinuxHandoff& handoff = {});

}  // namespace velkor
