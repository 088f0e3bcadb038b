/*
 * Assembles the hand-off script and the argv that runs it. Only the wait, the quoted elevate path
 * and the descriptor number are written into the script text.
 */
#include "updater/handoff_linux.hpp"

#include "platform/posix/detached_process.hpp"

namespace velkor {
namespace {

// A word that the shell reads back exactly: single quotes, each ' written as '\''.
std::string shell_word(const std::string& text) {
  std::string out = "'";
  // For example, it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string linux_handoff_script(bool writable, const LinuxHandoff& handoff) {
  const std::string run = writable ? std::string() : shell_word(handoff.elevate.string()) + " ";
  const std::string fd = std::to_string(posix::handed_descriptor);
  return "sleep " + std::to_string(handoff.wait.count()) + "\n" +  //
         run + "\"/proc/$$/fd/" + fd + "\" /S \"/D=$1\"\n" +        //
         "exec \"$2\" " + fd + "<&-\n";
}

std::vector<std::string> linux_handoff_command(const std::filesystem::path& folder,
                                               const std::filesystem::path& program, bool writable,
                                               const LinuxHandoff& handoff) {
  // "velkor-update" becomes $0, so the folder is $1 and the program is $2, as the script reads
  // them.
  return {"/bin/sh", "-c", linux_handoff_script(writable, handoff), "velkor-update", folder.string(),
          program.string()};
}

}  // namespace velkor
