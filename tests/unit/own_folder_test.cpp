// The one policy for the user's own folders (the lock's folder without $XDG_RUNTIME_DIR,
// the update folder), over real folders in a folder of the test's own. Another user is a
// child process that has given up root's rights.
#include "platform/posix/own_folder.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "fake_user_database.hpp"
#include "shared_group.hpp"
#include "temp_folder.hpp"

namespace velkor::posix {
namespace {

namespace fs = std::filesystem;
using Reason = FolderRefusal::Reason;

constexpr uid_t other_uid = 65534;  // nobody

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `work` as another user; whether it ran and succeeded.
bool as_other_user(const std::function<bool()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(other_uid) != 0 || setuid(other_uid) != 0) _exit(2);
    _exit(work() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "refused <reason> <folder relative to the test's folder>", or "opened <folder>".
std::string outcome(const std::variant<OwnFolder, FolderRefusal>& opened, const fs::path& base) {
  if (const auto* folder = std::get_if<OwnFolder>(&opened)) return "opened " + folder->path().lexically_relative(base).string();
  const FolderRefusal& refused = std::get<FolderRefusal>(opened);
  const char* reasons[] = {"unusable", "link", "not_a_folder", "other_users", "writable_by_others"};
  return std::string("refused ") + reasons[static_cast<int>(refused.reason)] + " " +
         refused.folder.lexically_relative(base).string();
}

class OwnFolders : public ::testing::Test {
 protected:
  velkor::testing::TempFolder temp_;
  const fs::path base_ = temp_.path();
  const fs::path cache_ = base_ / "cache";
  const fs::path below_ = fs::path("app.id") / "velkor-update";
  std::string open(Missing missing = Missing::make) { return outcome(OwnFolder::open(cache_, below_, missing), base_); }
};

TEST_F(OwnFolders, MissingFoldersAreMadeForTheUserAloneFromTheRootDown) {
  EXPECT_EQ(open(Missing::refuse), "refused unusable cache");
  const fs::path deep = base_ / "a" / "b" / "cache";
  EXPECT_EQ(outcome(OwnFolder::open(deep, below_, Missing::make), base_), "opened a/b/cache/app.id/velkor-update");
  for (const fs::path& folder : {base_ / "a", base_ / "a" / "b", deep, deep / "app.id", deep / below_})
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  EXPECT_EQ(outcome(OwnFolder::open(deep, below_, Missing::refuse), base_), "opened a/b/cache/app.id/velkor-update")
      << "an existing one of ours is kept";
  // Readable by others is no refusal: nobody else can change what it holds.
  fs::permissions(deep / "app.id", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(outcome(OwnFolder::open(deep, below_, Missing::refuse), base_), "opened a/b/cache/app.id/velkor-update");
}

// Every folder from the cache folder down is held to the same rules, and a folder that
// fails them is refused as it is: never repaired, nothing made in it or below it.
TEST_F(OwnFolders, EveryFolderFromTheRootDownIsHeldToOnePolicy) {
  struct Plant {
    const char* name;
    void (*make)(const fs::path& folder, const fs::path& elsewhere);
    const char* reason;
  };
  const Plant plants[] = {
      {"a link to a folder of ours", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); },
       "link"},
      {"a dangling link", [](const fs::path& f, const fs::path& e) { fs::create_symlink(e / "none", f); }, "link"},
      {"a file", [](const fs::path& f, const fs::path&) { std::ofstream(f).put('x'); }, "not_a_folder"},
      {"a FIFO", [](const fs::path& f, const fs::path&) { mkfifo(f.c_str(), 0700); }, "not_a_folder"},
      {"writable by a group with other members",
       [](const fs::path& f, const fs::path&) {
         mkdir(f.c_str(), 0700), chmod(f.c_str(), 0770), (void)!lchown(f.c_str(), -1, *velkor::testing::shared_group());
       },
       "writable_by_others"},
      {"writable by all", [](const fs::path& f, const fs::path&) { mkdir(f.c_str(), 0700), chmod(f.c_str(), 0777); },
       "writable_by_others"},
      {"a shared folder with the sticky bit",
       [](const fs::path& f, const fs::path&) { mkdir(f.c_str(), 0700), chmod(f.c_str(), 01777); }, "writable_by_others"},
      {"another user's, 0700", [](const fs::path& f, const fs::path&) {
         mkdir(f.c_str(), 0700), (void)!chown(f.c_str(), other_uid, other_uid);
       }, "other_users"},
  };
  const fs::path elsewhere = base_ / "elsewhere";
  bool without_shared_group = false;
  for (const fs::path& level : {fs::path("cache"), fs::path("cache/app.id"), fs::path("cache/app.id/velkor-update")}) {
    for (const Plant& plant : plants) {
      SCOPED_TRACE(level.string() + ": " + plant.name);
      if (std::string_view(plant.reason) == "other_users" && geteuid() != 0) continue;  // needs root
      if (std::string_view(plant.name).starts_with("writable by a group") && !velkor::testing::shared_group()) {
        without_shared_group = true;
        continue;
      }
      fs::remove_all(cache_);
      fs::remove_all(elsewhere);
      fs::create_directories(elsewhere);
      fs::create_directories((base_ / level).parent_path());
      plant.make(base_ / level, elsewhere);
      const unsigned planted_mode = mode_of(base_ / level);
      if (level == "cache" && std::string_view(plant.name) == "a link to a folder of ours") {
        // The user's own link to a folder of theirs (a cache moved to another disk) serves;
        // the folder it leads to is held to the rules as any other.
        EXPECT_EQ(open(), "opened cache/app.id/velkor-update");
        EXPECT_TRUE(fs::is_directory(elsewhere / below_));
        continue;
      }
      if (level == "cache" && std::string_view(plant.name) == "a dangling link") {
        // Named where the walk failed, in the folder the link leads to, and nothing made there.
        EXPECT_EQ(open(), "refused unusable elsewhere/none");
        EXPECT_TRUE(fs::is_empty(elsewhere));
        continue;
      }
      EXPECT_EQ(open(), std::string("refused ") + plant.reason + " " + level.string());
      EXPECT_EQ(mode_of(base_ / level), planted_mode) << "not repaired";
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing made where a link leads";
      if (fs::is_directory(fs::symlink_status(base_ / level))) {
        EXPECT_TRUE(fs::is_empty(base_ / level)) << "nothing made below a refused folder";
      }
    }
  }
  if (without_shared_group) GTEST_SKIP() << "the rows of a group with other members need root, or such a group";
}

void make_folder(const fs::path& folder, unsigned mode, uid_t owner) {
  fs::create_directories(folder.parent_path());
  mkdir(folder.c_str(), 0700);
  chmod(folder.c_str(), mode);
  (void)!lchown(folder.c_str(), owner, static_cast<gid_t>(-1));
}

void make_link(const fs::path& link, const fs::path& target, uid_t owner) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
  (void)!lchown(link.c_str(), owner, static_cast<gid_t>(-1));
}

// The path to the cache folder is checked from "/" down: each folder on the way root's or
// the user's and writable by no one else unless sticky, a link on the way followed only
// when root or the user owns it, and the folders it leads to held to the same rules. A
// refused walk makes nothing anywhere.
TEST_F(OwnFolders, EveryFolderOnThePathFromTheRootIsChecked) {
  if (geteuid() != 0) GTEST_SKIP() << "folders and links of another user need root";
  const uid_t me = geteuid();
  struct Case {
    const char* name;
    std::function<void(const fs::path& base)> build;
    const char* root;      // the cache folder, below the test's folder
    const char* outcome;   // as outcome() gives it
    const char* untouched;  // a folder, below the test's folder, that must stay empty; nullptr: none
  };
  const Case cases[] = {
      {"the folders on the way the user's", [](const fs::path&) {}, "a/b/cache",
       "opened a/b/cache/app.id/velkor-update", nullptr},
      {"another user's folder on the way",
       [](const fs::path& b) { make_folder(b / "y", 0755, other_uid); }, "y/cache", "refused other_users y", "y"},
      {"another user's folder on the way, sticky and open to all",
       [](const fs::path& b) { make_folder(b / "y", 01777, other_uid); }, "y/cache", "refused other_users y", "y"},
      {"a folder on the way open to all", [&](const fs::path& b) { make_folder(b / "open", 0777, me); },
       "open/cache", "refused writable_by_others open", "open"},
      {"a folder on the way writable by a group with other members",
       [&](const fs::path& b) {
         make_folder(b / "g", 0775, me);
         (void)!lchown((b / "g").c_str(), -1, *velkor::testing::shared_group());
       },
       "g/cache", "refused writable_by_others g", "g"},
      {"a sticky folder open to all on the way, as /tmp", [](const fs::path& b) { make_folder(b / "x", 01777, 0); },
       "x/cache", "opened x/cache/app.id/velkor-update", nullptr},
      {"the cache folder made first by another user in a sticky folder",
       [](const fs::path& b) {
         make_folder(b / "x", 01777, 0);
         make_folder(b / "x" / "cache", 0700, other_uid);
       },
       "x/cache", "refused other_users x/cache", "x/cache"},
      {"the cache folder another user's link, in a sticky folder",
       [&](const fs::path& b) {
         make_folder(b / "x", 01777, 0);
         make_folder(b / "mine", 0700, me);
         make_link(b / "x" / "cache", b / "mine", other_uid);
       },
       "x/cache", "refused other_users x/cache", "mine"},
      {"the cache folder the user's link, in a sticky folder",
       [&](const fs::path& b) {
         make_folder(b / "x", 01777, 0);
         make_folder(b / "mine", 0700, me);
         make_link(b / "x" / "cache", b / "mine", me);
       },
       "x/cache", "opened x/cache/app.id/velkor-update", nullptr},
      {"another user's link on the way",
       [&](const fs::path& b) {
         make_folder(b / "x", 01777, 0);
         make_folder(b / "mine", 0700, me);
         make_link(b / "x" / "l", b / "mine", other_uid);
       },
       "x/l/cache", "refused other_users x/l", "mine"},
      {"the user's link to another user's folder",
       [&](const fs::path& b) {
         make_folder(b / "theirs", 0755, other_uid);
         make_link(b / "l", b / "theirs", me);
       },
       "l/cache", "refused other_users theirs", "theirs"},
      {"the user's link that leads through another user's link",
       [&](const fs::path& b) {
         make_folder(b / "x", 01777, 0);
         make_folder(b / "mine", 0700, me);
         make_link(b / "x" / "l2", b / "mine", other_uid);
         make_link(b / "l1", b / "x" / "l2", me);
       },
       "l1/cache", "refused other_users x/l2", "mine"},
      {"the user's relative link", [&](const fs::path& b) {
         make_folder(b / "mine", 0700, me);
         make_link(b / "a" / "l", "../mine", me);
       },
       "a/l/cache", "opened a/l/cache/app.id/velkor-update", nullptr},
      {"the user's link in another user's folder",
       [&](const fs::path& b) {
         make_folder(b / "y", 0755, other_uid);
         make_folder(b / "mine", 0700, me);
         make_link(b / "y" / "l", b / "mine", me);
       },
       "y/l/cache", "refused other_users y", "mine"},
      {"a link that leads to itself", [&](const fs::path& b) { make_link(b / "loop", b / "loop", me); },
       "loop/cache", "refused unusable loop", nullptr},
      {"a name that goes back up", [](const fs::path& b) { fs::create_directory(b / "a"); }, "a/../cache",
       "opened a/../cache/app.id/velkor-update", nullptr},
      {"a link that leads nowhere: nothing is made where it leads",
       [&](const fs::path& b) { make_link(b / "l", b / "none", me); }, "l/cache", "refused unusable none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(base_)) fs::remove_all(entry.path());
    c.build(base_);
    EXPECT_EQ(outcome(OwnFolder::open(base_ / c.root, below_, Missing::make), base_), c.outcome);
    if (c.untouched != nullptr) {
      EXPECT_TRUE(fs::is_empty(base_ / c.untouched)) << c.untouched;
    }
    EXPECT_FALSE(fs::exists(base_ / "none"));
  }
  EXPECT_EQ(outcome(OwnFolder::open("relative/cache", below_, Missing::make), base_),
            "refused unusable " + fs::path("relative/cache").lexically_relative(base_).string());
  EXPECT_FALSE(fs::exists("relative"));
}

// With user-private groups (umask 002) the user's own folders are writable by a group of
// the user's alone: that passes, on the way and from the cache folder down; a folder
// writable by any other group is refused as before.
TEST_F(OwnFolders, AGroupWritableFolderPassesWhenTheGroupIsTheUsersAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "a user database of the test's own needs a mount namespace, which needs root";
  struct Case {
    const char* folder;  // below the test's folder, made writable by `group`
    unsigned mode;
    gid_t group;
    const char* outcome;
  };
  // The groups of testing::fake_group: 4300 and 4301 have root alone.
  const Case cases[] = {
      {"cache", 0770, 4300, "opened up/cache/app.id/velkor-update"},
      {"cache", 0770, 4301, "opened up/cache/app.id/velkor-update"},
      {"cache", 0770, 4302, "refused writable_by_others up/cache"},
      {"cache", 0770, 4303, "refused writable_by_others up/cache"},
      {"cache", 0770, 4304, "refused writable_by_others up/cache"},
      {"cache", 0770, 4305, "refused writable_by_others up/cache"},
      {"cache", 0777, 4300, "refused writable_by_others up/cache"},
      {"cache/app.id/velkor-update", 0770, 4300, "opened up/cache/app.id/velkor-update"},
      {"cache/app.id", 0770, 4310, "refused writable_by_others up/cache/app.id"},
      {"", 0775, 4300, "opened up/cache/app.id/velkor-update"},
      {"", 0775, 4306, "refused writable_by_others up"},
  };
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.outcome) + "\n";
  const std::string answer = velkor::testing::with_user_database(
      velkor::testing::fake_passwd, velkor::testing::fake_group, [&] {
        std::string rows;
        for (const Case& c : cases) {
          fs::remove_all(base_ / "up");
          fs::create_directories(base_ / "up" / "cache" / "app.id" / "velkor-update");
          const fs::path folder = base_ / "up" / c.folder;
          chmod(folder.c_str(), c.mode);
          (void)!lchown(folder.c_str(), -1, c.group);
          rows += outcome(OwnFolder::open(base_ / "up" / "cache", below_, Missing::refuse), base_) + "\n";
        }
        return rows;
      });
  EXPECT_EQ(answer, expected);
}

// The attack: the user's cache folder is a shared folder with the sticky bit, or the
// application's folder in it is open to all, and another user puts an update folder of
// their own with a partial file at the names the program uses. Refused at the first
// folder that others can write: nothing of theirs is taken, nothing of ours goes there.
TEST_F(OwnFolders, AnotherUserCannotPlantTheUpdateFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "another user needs root";
  struct Case {
    const char* name;
    unsigned cache_mode, app_mode;  // app_mode 0: the other user makes it
    const char* refusal;
  };
  const Case cases[] = {
      {"a sticky shared cache folder where they made the application's folder first", 01777, 0,
       "refused writable_by_others cache"},
      {"our application's folder at 0777", 0755, 0777, "refused writable_by_others cache/app.id"},
      {"our application's folder at 0777 in a sticky shared cache folder", 01777, 0777,
       "refused writable_by_others cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache_);
    ASSERT_EQ(mkdir(cache_.c_str(), 0700), 0);
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(cache_.c_str(), c.cache_mode), 0);
    if (c.app_mode != 0) {
      ASSERT_EQ(mkdir((cache_ / "app.id").c_str(), 0700), 0);
      ASSERT_EQ(chmod((cache_ / "app.id").c_str(), c.app_mode), 0);
    }
    const fs::path theirs = cache_ / below_;
    ASSERT_TRUE(as_other_user([&] {
      if (c.app_mode == 0 && mkdir((cache_ / "app.id").c_str(), 0777) != 0) return false;
      if (mkdir(theirs.c_str(), 0777) != 0 || chmod(theirs.c_str(), 0777) != 0) return false;
      std::ofstream(theirs / "velkor-setup-1.3.0.part") << "theirs";
      return chmod((theirs / "velkor-setup-1.3.0.part").c_str(), 0777) == 0;
    }));
    EXPECT_EQ(open(), c.refusal);
    EXPECT_EQ(read(theirs / "velkor-setup-1.3.0.part"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator()), 1);
  }
  chmod(base_.c_str(), 0700);
}

// Once checked, the folder is worked on through its descriptor: another update folder put
// in its place afterwards gets nothing, and the file renamed is the file written.
TEST_F(OwnFolders, TheFolderCheckedIsTheFolderWritten) {
  auto opened = OwnFolder::open(cache_, below_, Missing::make);
  ASSERT_TRUE(std::holds_alternative<OwnFolder>(opened));
  const OwnFolder& folder = std::get<OwnFolder>(opened);
  const fs::path place = cache_ / below_;
  fs::rename(place, cache_ / "app.id" / "moved");
  fs::create_directory(place);
  std::ofstream(place / "velkor-setup-1.3.0.part") << "planted";

  auto file = folder.create_file("velkor-setup-1.3.0.part");
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_FALSE(file->write("written"));
  EXPECT_FALSE(file->close(0700));
  EXPECT_FALSE(folder.rename("velkor-setup-1.3.0.part", "velkor-setup-1.3.0.run"));
  EXPECT_EQ(read(cache_ / "app.id" / "moved" / "velkor-setup-1.3.0.run"), "written");
  EXPECT_EQ(read(place / "velkor-setup-1.3.0.part"), "planted");
  EXPECT_FALSE(fs::exists(place / "velkor-setup-1.3.0.run"));
  EXPECT_TRUE(folder.open_own_file("velkor-setup-1.3.0.run"));
}

// Whatever has the new file's name goes, and the new file is a regular one of mode 0600
// that was not there before: a FIFO does not block, a link or a hard link leads nowhere.
TEST_F(OwnFolders, ANewFileReplacesWhateverHadItsName) {
  auto opened = OwnFolder::open(cache_, below_, Missing::make);
  ASSERT_TRUE(std::holds_alternative<OwnFolder>(opened));
  const OwnFolder& folder = std::get<OwnFolder>(opened);
  const fs::path victim = base_ / "victim";
  std::ofstream(victim) << "keep";
  const fs::path name = cache_ / below_ / "velkor-setup-1.3.0.part";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& file, const fs::path& victim);
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}},
      {"a stale partial file", [](const fs::path& f, const fs::path&) { std::ofstream(f) << "stale"; }},
      {"a FIFO", [](const fs::path& f, const fs::path&) { mkfifo(f.c_str(), 0600); }},
      {"a link to a file", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v, f); }},
      {"a dangling link", [](const fs::path& f, const fs::path& v) { fs::create_symlink(v.string() + "-none", f); }},
      {"a hard link to a file", [](const fs::path& f, const fs::path& v) { fs::create_hard_link(v, f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(name);
    c.plant(name, victim);
    auto creating = std::async(std::launch::async, [&] { return folder.create_file(name.filename().string()); });
    if (creating.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the creation hangs";
      close(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // lets the writer go
    }
    auto file = creating.get();
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_FALSE(file->write("new"));
    EXPECT_FALSE(file->close(0600));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
    EXPECT_EQ(mode_of(name), 0600u);
    EXPECT_EQ(read(name), "new");
    EXPECT_EQ(read(victim), "keep");
    EXPECT_FALSE(fs::exists(victim.string() + "-none"));
  }
  // A folder of that name is not removed: the creation fails with the system's text.
  fs::remove(name);
  fs::create_directory(name);
  auto file = folder.create_file(name.filename().string());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "File exists (os error 17)");
}

TEST_F(OwnFolders, ListsAndRemovesThroughTheDescriptor) {
  auto opened = OwnFolder::open(cache_, "", Missing::make);
  ASSERT_TRUE(std::holds_alternative<OwnFolder>(opened));
  const OwnFolder& folder = std::get<OwnFolder>(opened);
  EXPECT_TRUE(folder.names().empty());
  std::ofstream(cache_ / "a") << "a";
  fs::create_directory(cache_ / "b");
  auto names = folder.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  folder.remove("a");
  folder.remove("b");  // a folder stays
  EXPECT_EQ(folder.names(), std::vector<std::string>{"b"});
  EXPECT_FALSE(folder.open_own_file("b"));
  EXPECT_EQ(folder.rename("none", "x"), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace velkor::posix
