#pragma once
// The hand-off on Linux: /bin/sh runs one fixed script, which takes the program's folder
// and the program's path as its positional arguments, so no path is ever part of a script
// text, and the installer as an open descriptor (posix::handed_descriptor), checked before
// it was handed over. It waits, runs the installer silently into the folder (through
// pkexec when the folder is not writable), waits for it and starts the program again.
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

// The installer runs as /proc/<the shell's pid>/fd/<handed descriptor>: the file that was
// checked and opened, whatever has its name by then. The shell holds the descriptor while it
// waits, so the path leads to it from any process: from the installer's interpreter (which
// opens it again when the installer is a script) and, through pkexec, from a process of
// root's, which may read any process's descriptors, while pkexec itself closes every
// descriptor it was given but the standard streams. The restarted program gets none of it.
std::string linux_handoff_script(bool writable, const LinuxHandoff& handoff = {});

// The full command: /bin/sh -c <script> velkor-update <folder> <program>, to be started
// with the installer's descriptor handed to it.
std::vector<std::string> linux_handoff_command(const std::filesystem::path& folder,
                                               const std::filesystem::path& program, bool writable,
                                               const LinuxHandoff& handoff = {});

}  // namespace velkor
