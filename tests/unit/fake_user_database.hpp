#pragma once
// A user database of the test's own: a child process in a mount namespace of its own sees
// the given texts as /etc/passwd and /etc/group, and the system's lookups read them there.
// Making the namespace needs root.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "temp_folder.hpp"

namespace velkor::testing {

// Users and groups for the cases of user-private groups: root (this test, as root) has the
// primary group 4300 and is listed in 4301; 4302 is another user's primary group that
// lists root too; 4303 lists both; 4304 has no member; 4305 is unknown; 4306 lists the
// other user alone; 4310 is a third user's primary group.
inline constexpr const char* fake_passwd =
    "root:x:0:4300:root:/root:/bin/sh\n"
    "other:x:65534:4302:other:/nonexistent:/bin/sh\n"
    "third:x:4999:4310:third:/nonexistent:/bin/sh\n";
inline constexpr const char* fake_group =
    "root-private:x:4300:\n"
    "root-listed:x:4301:root\n"
    "other-primary:x:4302:root\n"
    "both-listed:x:4303:root,other\n"
    "empty:x:4304:\n"
    "other-listed:x:4306:other\n"
    "third-private:x:4310:\n";

// What `work` answers in a child that sees `passwd` and `group` as the user database, or
// "the child failed: ..." when the namespace could not be made.
inline std::string with_user_database(const std::string& passwd, const std::string& group,
                                      const std::function<std::string()>& work) {
  const TempFolder files;
  std::ofstream(files.path() / "passwd") << passwd;
  std::ofstream(files.path() / "group") << group;
  int channel[2];
  if (pipe(channel) != 0) return "the child failed: no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const auto say = [&](const std::string& text) {
      return write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((files.path() / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
        mount((files.path() / "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
      say("the child failed: no mount namespace of its own");
      _exit(1);
    }
    _exit(say(work()) ? 0 : 1);
  }
  close(channel[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return answer;
}

}  // namespace velkor::testing
