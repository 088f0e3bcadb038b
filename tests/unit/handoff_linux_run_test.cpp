// The Linux hand-off run for real: /bin/sh with the fixed script, a small fake installer
// and a fake program in a temporary folder, each noting what it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "platform/posix/detached_process.hpp"
#include "temp_folder.hpp"
#include "updater/handoff_linux.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_script(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

// The notes of a run: one "key value" line each, in order.
std::vector<std::pair<std::string, std::string>> notes(const fs::path& log) {
  std::vector<std::pair<std::string, std::string>> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    out.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
  }
  return out;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class LinuxLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths that a shell would misread if they were ever part of a script's text.
    folder_ = temp_.path() / "Velkor $(touch pwned) 'q' `id`";
    fs::create_directories(folder_);
    fs::create_directories(temp_.path() / "velkor-update");
    log_ = temp_.path() / "log";
    // A descriptor this process leaves open across exec: the launcher must not pass it
    // on. A high number, which the shells' own pipes do not take.
    const int low = open("/dev/null", O_RDONLY);
    leaked_ = fcntl(low, F_DUPFD, 60);
    close(low);
    const std::string note = "printf '%s %s\\n' ";
    const std::string to_log = " >> '" + log_.string() + "'\n";
    installer_ = temp_.path() / "velkor-update" / "velkor-setup-1.3.0.run";
    write_script(installer_,
                 note + "installer-start \"$(date +%s.%N)\"" + to_log +
                     "for a in \"$@\"; do " + note + "arg \"$a\"" + to_log + "done\n" +
                     note + "session \"$(cut -d' ' -f6 /proc/$$/stat)\"" + to_log +
                     note + "stdin \"$(readlink /proc/$$/fd/0)\"" + to_log +
                     note + "stdout \"$(readlink /proc/$$/fd/1)\"" + to_log +
                     note + "inherited \"$(test -e /proc/$$/fd/" + std::to_string(leaked_) +
                     " && echo open || echo closed)\"" + to_log +
                     "sleep 0.3\n" + note + "installer-end \"$(date +%s.%N)\"" + to_log);
    program_ = folder_ / "velkor";
    write_script(program_, note + "program-start \"$(date +%s.%N)\"" + to_log +
                               note + "program-args \"$#\"" + to_log);
    pkexec_ = temp_.path() / "fake-pkexec";
    write_script(pkexec_, note + "elevated \"$1\"" + to_log + "exec \"$@\"\n");
  }
  void TearDown() override { close(leaked_); }

  // Opens the installer, runs `once_open`, and starts the command with the installer's
  // descriptor handed to it, as the program does; waits for the restarted program's last
  // note.
  std::vector<std::pair<std::string, std::string>> run_until_restart(const std::vector<std::string>& command,
                                                                     const std::function<void()>& once_open = [] {}) {
    const int installer = open(installer_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(installer, 0);
    once_open();
    if (!posix::start_detached(command, installer)) ADD_FAILURE() << "not started";
    close(installer);
    for (int i = 0; i < 300; ++i) {
      const auto seen = notes(log_);
      if (!seen.empty() && seen.back().first == "program-args") return seen;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the program was not started again within 15 s";
    return notes(log_);
  }
  static std::string value(const std::vector<std::pair<std::string, std::string>>& seen, const std::string& key) {
    for (const auto& [k, v] : seen) {
      if (k == key) return v;
    }
    return "(none)";
  }

  testing::TempFolder temp_;
  fs::path folder_, log_, installer_, program_, pkexec_;
  int leaked_ = -1;
};

TEST_F(LinuxLauncher, WaitsRunsTheInstallerSilentlyThenStartsTheProgram) {
  const double launched = wall_seconds();
  const auto seen = run_until_restart(linux_handoff_command(folder_, program_, true));
  std::vector<std::string> order;
  for (const auto& [key, v] : seen) order.push_back(key);
  EXPECT_EQ(order, (std::vector<std::string>{"installer-start", "arg", "arg", "session", "stdin", "stdout",
                                             "inherited", "installer-end", "program-start", "program-args"}));
  EXPECT_EQ(seen[1].second, "/S");
  EXPECT_EQ(seen[2].second, "/D=" + folder_.string());
  EXPECT_GE(std::stod(value(seen, "installer-start")) - launched, 2.0) << "the 2 s wait";
  EXPECT_GE(std::stod(value(seen, "program-start")), std::stod(value(seen, "installer-end")))
      << "the program starts once the installer has ended";
  EXPECT_EQ(value(seen, "program-args"), "0");
  EXPECT_NE(value(seen, "session"), std::to_string(getsid(0))) << "a session of its own";
  EXPECT_EQ(value(seen, "stdin"), "/dev/null");
  EXPECT_EQ(value(seen, "stdout"), "/dev/null");
  EXPECT_EQ(value(seen, "inherited"), "closed");
  EXPECT_FALSE(fs::exists(temp_.path() / "pwned"));
  EXPECT_FALSE(fs::exists(folder_ / "pwned"));
}

// pkexec closes every descriptor it was given but the standard streams before it runs the
// program as root, and the installer is a script that its interpreter opens again by the
// path it was run by: the path leads to the descriptor that the waiting shell holds, not
// to one of the process that reads it. The stand-in closes its descriptors as pkexec does.
TEST_F(LinuxLauncher, AFolderThatIsNotWritableGoesThroughElevation) {
  write_script(pkexec_, "printf '%s %s\\n' elevated \"$1\" >> '" + log_.string() + "'\n" +
                            "exec 3<&- 4<&- 5<&-\n"
                            "exec \"$@\"\n");
  const auto seen = run_until_restart(linux_handoff_command(folder_, program_, false, LinuxHandoff{0s, pkexec_}));
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, "elevated");
  EXPECT_TRUE(seen[0].second.starts_with("/proc/") && seen[0].second.ends_with("/fd/3")) << seen[0].second;
  EXPECT_NE(seen[0].second, "/proc/self/fd/3");
  EXPECT_EQ(seen[1].first, "installer-start");
  EXPECT_EQ(seen[2], std::make_pair(std::string("arg"), std::string("/S")));
  EXPECT_EQ(seen[3], std::make_pair(std::string("arg"), "/D=" + folder_.string()));
  EXPECT_EQ(seen.back().first, "program-args");
}

// What runs is the file handed over, checked before: whatever has its name once it is
// open (another file, another update folder, nothing) runs no part of it.
TEST_F(LinuxLauncher, ANameSwappedAfterTheHandOffRunsTheFileHandedOver) {
  const std::string impostor = "printf 'impostor ran\\n' >> '" + log_.string() + "'\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path& installer, const std::string& impostor)> swap;
  };
  const Case cases[] = {
      {"another file at the installer's name",
       [](const fs::path& i, const std::string& body) {
         fs::rename(i, i.string() + ".away");
         write_script(i, body);
       }},
      {"another update folder at the folder's name",
       [](const fs::path& i, const std::string& body) {
         fs::rename(i.parent_path(), i.parent_path().string() + ".away");
         fs::create_directory(i.parent_path());
         write_script(i, body);
       }},
      {"the installer removed", [](const fs::path& i, const std::string&) { fs::remove(i); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    fs::remove_all(installer_.parent_path().string() + ".away");
    fs::remove_all(installer_.parent_path());
    close(leaked_);
    SetUp();
    const auto seen = run_until_restart(linux_handoff_command(folder_, program_, true, LinuxHandoff{0s}),
                                        [&] { c.swap(installer_, impostor); });
    EXPECT_EQ(value(seen, "impostor"), "(none)");
    EXPECT_NE(value(seen, "installer-end"), "(none)") << "the file handed over ran";
    EXPECT_EQ(seen.back().first, "program-args");
  }
}

TEST_F(LinuxLauncher, AProgramThatCannotStartIsReported) {
  EXPECT_FALSE(posix::start_detached({(temp_.path() / "no-such-program").string()}));
  EXPECT_FALSE(posix::start_detached({}));
}

}  // namespace
}  // namespace velkor
