// The installer download ("upd_start") against a local HTTPS server, with the fake shell
// for events and state and a real temporary folder for the files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "config/constants.hpp"
#include "fake_shell.hpp"
#include "support/routes.hpp"
#include "support/test_pki.hpp"
#include "temp_folder.hpp"
#include "updater/download.hpp"

namespace velkor {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Instant = std::chrono::steady_clock::time_point;

// The fake shell with a clock that answers a list of readings in turn (the last one
// repeats) and counts the readings, so a server can send each piece only after the
// previous one has been taken. It also notes `downloading` at every event.
class ClockShell : public testing::FakeShell {
 public:
  Instant now() override {
    // The reader's own time between pieces: the download reads the clock after each one.
    if (reader_pause > std::chrono::milliseconds(0)) std::this_thread::sleep_for(reader_pause);
    std::lock_guard lock(clock_mutex_);
    const std::size_t i = reads_++;
    read_.notify_all();
    return readings.empty() ? Instant{} : readings[std::min(i, readings.size() - 1)];
  }
  void emit(std::string event, Json payload) override {
    bool downloading = false;
    {
      std::lock_guard lock(app().update_lock);
      downloading = app().update.downloading;
    }
    downloading_at_events.push_back(downloading);
    FakeShell::emit(std::move(event), std::move(payload));
  }
  bool wait_reads(std::size_t count) {
    std::unique_lock lock(clock_mutex_);
    return read_.wait_for(lock, 10s, [&] { return reads_ >= count; });
  }

  std::vector<Instant> readings;
  std::vector<bool> downloading_at_events;
  std::chrono::milliseconds reader_pause{0};

 private:
  std::mutex clock_mutex_;
  std::condition_variable read_;
  std::size_t reads_ = 0;
};

class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Whether it opened within 10 s.
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

ClockShell* lockstep_shell = nullptr;  // the shell whose clock paces /dl/lockstep
Latch* hold_arrived = nullptr;         // opened by /dl/hold when its request arrives
Latch* hold_latch = nullptr;           // what /dl/hold then waits for

fs::path swap_place;  // what /dl/swap moves away, leaving a folder with a planted partial file

void install_download_routes(testkit::HttpsServer& server, httplib::Server& routes) {
  testkit::install_test_routes(server, routes);
  // 10 bytes, sent once the client has made its partial file (its first clock reading).
  routes.Get("/dl/swap", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      if (!lockstep_shell->wait_reads(1)) return false;
      std::error_code failed;
      fs::rename(swap_place, swap_place.string() + ".moved", failed);
      fs::create_directory(swap_place, failed);
      std::ofstream(swap_place / "velkor-setup-1.3.0.part") << "planted";
      return sink.write(std::string(10, 'w').data(), 10);
    });
  });
  // FIRST bytes at once, then N pieces of one byte, MS apart, with a stated length.
  routes.Get(R"(/dl/burst/(\d+)/(\d+)/(\d+))", [&server](const httplib::Request& request,
                                                         httplib::Response& response) {
    const std::size_t first = std::stoul(request.matches[1]);
    const std::size_t pieces = std::stoul(request.matches[2]);
    const auto gap = std::chrono::milliseconds(std::stoul(request.matches[3]));
    response.set_content_provider(first + pieces, "application/octet-stream",
        [&server, first, gap](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset == 0) return sink.write(std::string(first, 'b').data(), first);
          server.pause(gap);
          return sink.write("t", 1);
        });
  });
  // N bytes without a stated length.
  routes.Get(R"(/dl/chunked/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    response.set_chunked_content_provider("application/octet-stream",
        [left = std::stoull(request.matches[1])](std::size_t, httplib::DataSink& sink) mutable {
          const std::string piece(std::min<std::uint64_t>(left, 1000), 'c');
          left -= piece.size();
          if (!piece.empty()) sink.write(piece.data(), piece.size());
          if (left == 0) sink.done();
          return true;
        });
  });
  // N pieces of SIZE bytes (1000 unless given), MS apart, with a stated length.
  routes.Get(R"(/dl/slow/(\d+)/(\d+)(?:/(\d+))?)", [&server](const httplib::Request& request,
                                                          httplib::Response& response) {
    const std::size_t pieces = std::stoul(request.matches[1]);
    const auto gap = std::chrono::milliseconds(std::stoul(request.matches[2]));
    const std::size_t size = request.matches[3].matched ? std::stoul(request.matches[3]) : 1000;
    response.set_content_provider(pieces * size, "application/octet-stream",
        [&server, gap, piece = std::string(size, 's')](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset > 0) server.pause(gap);
          return sink.write(piece.data(), piece.size());
        });
  });
  // N pieces of SIZE bytes with a stated length; each after the client has read its
  // clock for the previous one.
  routes.Get(R"(/dl/lockstep/(\d+)/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
    const std::size_t pieces = std::stoul(request.matches[1]);
    const std::size_t size = std::stoul(request.matches[2]);
    response.set_content_provider(pieces * size, "application/octet-stream",
        [size, sent = std::size_t{0}](std::size_t, std::size_t, httplib::DataSink& sink) mutable {
          // One reading when the file is made, then one per piece taken.
          if (!lockstep_shell->wait_reads(sent + 1)) return false;
          ++sent;
          return sink.write(std::string(size, 'l').data(), size);
        });
  });
  routes.Get("/dl/hold", [](const httplib::Request&, httplib::Response& response) {
    hold_arrived->open();
    hold_latch->wait();
    response.set_content("held back", "application/octet-stream");
  });
  routes.Get("/dl/redirect-http", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://eutils.ncbi.nlm.nih.gov:" + std::to_string(server.port()) + "/entrez/eutils/text");
  });
  routes.Get("/dl/redirect-http-credentials", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("http://user:secret@eutils.ncbi.nlm.nih.gov:" + std::to_string(server.port()) +
                          "/entrez/eutils/text");
  });
  // States 10 bytes and sends 1000.
  routes.Get("/dl/overlong", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(10, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      return sink.write(std::string(1000, 'o').data(), 1000);
    });
  });
  routes.Get("/dl/redirect-https", [&server](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(server.url("/entrez/eutils/size/10", testkit::other_host));
  });
}

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<testkit::HttpsServer>(install_download_routes); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    server_->forget_requests();
    shell_ = std::make_unique<ClockShell>();
    shell_->data_dir = temp_.path();  // the fake's temporary folder
    shell_->windows["update"] = {};
    lockstep_shell = shell_.get();
    settings_.overrides = server_->overrides();
  }

  void offer(const std::string& path, std::uint64_t file_size = 0, std::string version = "1.3.0") {
    std::lock_guard lock(shell_->app().update_lock);
    shell_->app().update.info = UpdateInfo{std::move(version), "", server_->url(path), file_size};
  }
  Json start() { return download_update(*shell_, settings_); }

  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell_->emitted) out.push_back(name + " " + payload.dump());
    return out;
  }
  fs::path folder() const { return temp_.path() / "velkor-update"; }
  fs::path installer() const { return folder() / "velkor-setup-1.3.0.run"; }
  fs::path partial() const { return folder() / "velkor-setup-1.3.0.part"; }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void expect_ready(const Json& answer, std::uint64_t size) {
    EXPECT_EQ(answer.dump(), R"({"ok":true,"ready":true})");
    const auto events_seen = events();
    ASSERT_GE(events_seen.size(), 2u);
    EXPECT_EQ(events_seen[events_seen.size() - 2],
              "upd:progress " + ProgressPayload(size));
    EXPECT_EQ(events_seen.back(), R"(upd:ready {"version":"1.3.0"})");
    EXPECT_EQ(fs::file_size(installer()), size);
    EXPECT_FALSE(fs::exists(partial()));
    std::lock_guard lock(shell_->app().update_lock);
    EXPECT_FALSE(shell_->app().update.downloading);
    EXPECT_TRUE(shell_->app().update.downloaded);
    EXPECT_EQ(shell_->app().update.installer_path, installer());
  }
  void expect_failure(const Json& answer, const std::string& text) {
    EXPECT_EQ(answer, (Json{{"ok", false}, {"error", text}}));
    const Json payload = {{"message", text}};
    EXPECT_EQ(events(), std::vector<std::string>{"upd:error " + payload.dump()});
    EXPECT_EQ(shell_->downloading_at_events, std::vector<bool>{false}) << "cleared before the event";
    std::lock_guard lock(shell_->app().update_lock);
    EXPECT_FALSE(shell_->app().update.downloading);
    EXPECT_FALSE(shell_->app().update.downloaded);
    EXPECT_FALSE(shell_->app().update.installer_path);
    EXPECT_TRUE(shell_->app().update.info) << "the offer stays";
  }
  // Bodies that end in an installer of `received` bytes, or (0) fail as a body that broke
  // off and leave no file, each with the settings that `adjust` makes.
  struct BodyCase {
    const char* name;
    const char* path;
    std::uint64_t received;
  };
  template <std::size_t N>
  void expect_bodies(const BodyCase (&cases)[N], void (*adjust)(DownloadSettings&)) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SetUp();
      adjust(settings_);
      offer(c.path);
      const Json answer = start();
      if (c.received > 0) {
        expect_ready(answer, c.received);
      } else {
        expect_failure(answer, "error decoding response body");
        EXPECT_FALSE(fs::exists(partial())) << "a partial file is never resumed";
        EXPECT_FALSE(fs::exists(installer()));
      }
      fs::remove_all(folder());
    }
  }
  static std::string ProgressPayload(std::uint64_t size) {
    return Json{{"percent", 100}, {"received", size}, {"speed", 0}, {"total", size}}.dump();
  }

  static inline std::unique_ptr<testkit::HttpsServer> server_;
  testing::TempFolder temp_;
  std::unique_ptr<ClockShell> shell_;
  DownloadSettings settings_;
};

TEST_F(Download, EventsInOrderWithTheThrottle) {
  const Instant t0{10s};
  // The file's creation, then one reading per piece of 100 bytes.
  shell_->readings = {t0, t0 + 100ms, t0 + 199'900us, t0 + 200ms, t0 + 350ms, t0 + 600ms};
  offer("/dl/lockstep/5/100");
  const Json answer = start();
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"(upd:progress {"percent":60,"received":300,"speed":1500.0,"total":500})",
                          R"(upd:progress {"percent":100,"received":500,"speed":500.0,"total":500})",
                          R"(upd:progress {"percent":100,"received":500,"speed":0,"total":500})",
                          R"(upd:ready {"version":"1.3.0"})",
                      }));
  EXPECT_EQ(shell_->downloading_at_events, (std::vector<bool>{true, true, true, false}));
  expect_ready(answer, 500);
  EXPECT_EQ(read(installer()), std::string(500, 'l'));
  struct stat status {};
  ASSERT_EQ(stat(installer().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u) << "executable for the user alone";
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.find("Cache-Control")->second, "no-store");
  EXPECT_EQ(seen[0].headers.find("User-Agent")->second, user_agent);
}

TEST_F(Download, SizesThatDifferFromTheExpectedTotal) {
  struct Case {
    const char* name;
    const char* path;
    std::uint64_t file_size;
    std::uint64_t received;  // the installer's size on success
    const char* failure;     // nullptr: success
  };
  const Case cases[] = {
      {"no length, file_size 0: no check", "/dl/chunked/3000", 0, 3000, nullptr},
      {"no length: file_size is expected, a longer body passes", "/dl/chunked/3000", 1000, 3000, nullptr},
      {"stated length wins over file_size", "/entrez/eutils/size/2000", 999'999, 2000, nullptr},
      {"stated length 0: an empty installer", "/entrez/eutils/empty", 5000, 0, nullptr},
      {"shorter than expected", "/dl/chunked/1000", 5000, 0, "下载不完整，请重试"},
      {"one byte short", "/dl/chunked/4999", 5000, 0, "下载不完整，请重试"},
      {"exactly as expected", "/dl/chunked/5000", 5000, 5000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    offer(c.path, c.file_size);
    const Json answer = start();
    if (c.failure == nullptr) {
      expect_ready(answer, c.received);
    } else {
      expect_failure(answer, c.failure);
      EXPECT_FALSE(fs::exists(partial())) << "an incomplete file is removed";
      EXPECT_FALSE(fs::exists(installer()));
    }
    fs::remove_all(folder());
  }
}

TEST_F(Download, FailuresBeforeTheBodyWriteNothing) {
  const std::string here = "https://eutils.ncbi.nlm.nih.gov:" + std::to_string(server_->port());
  // Only the stalled head needs a short deadline; the other rows keep the program's own, which
  // a busy machine does not miss before their answers arrive.
  const auto own = DownloadSettings{}.head_deadline;
  struct Case {
    const char* path;
    std::string text;
    std::chrono::milliseconds head_deadline;
  };
  const Case cases[] = {
      {"/entrez/eutils/status/404", "下载失败：HTTP 404 Not Found", own},
      {"/entrez/eutils/status/599", "下载失败：HTTP 599 <unknown status code>", own},
      {"/entrez/eutils/stall-head", "下载失败：error sending request for url (" + here + "/entrez/eutils/stall-head)",
       300ms},
      {"/dl/redirect-http", "下载失败：error following redirect for url (http://eutils.ncbi.nlm.nih.gov:" +
                                std::to_string(server_->port()) + "/entrez/eutils/text)", own},
      {"/dl/redirect-http-credentials", "下载失败：error following redirect for url (http://eutils.ncbi.nlm.nih.gov:" +
                                            std::to_string(server_->port()) + "/entrez/eutils/text)", own},
      {"/entrez/eutils/redirect/11", "下载失败：error following redirect for url (" + here +
                                         "/entrez/eutils/redirect/1)", own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SetUp();
    settings_.head_deadline = c.head_deadline;
    offer(c.path);
    expect_failure(start(), c.text);
    EXPECT_FALSE(fs::exists(folder()));
  }
  const auto started = std::chrono::steady_clock::now();
  SetUp();
  settings_.head_deadline = 300ms;
  offer("/entrez/eutils/stall-head");
  start();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the head deadline, not the server's 5 s";
}

TEST_F(Download, ABodyThatBreaksOffOrFallsSilentRemovesThePartialFile) {
  settings_.body_idle_limit = 300ms;
  for (const char* path : {
           "/entrez/eutils/broken",      // states 100 bytes, closes after 10
           "/entrez/eutils/stall-body",  // silent for 5 s after a few bytes
       }) {
    SCOPED_TRACE(path);
    SetUp();
    settings_.body_idle_limit = 300ms;
    offer(path);
    const auto started = std::chrono::steady_clock::now();
    expect_failure(start(), "error decoding response body");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(installer()));
  }
}

TEST_F(Download, NothingIsWrittenPastAStatedLengthOrTheCap) {
  const BodyCase cases[] = {
      {"no length, exactly the cap", "/dl/chunked/3000", 3000},
      {"no length, one byte past the cap", "/dl/chunked/3001", 0},
      {"no length, far past the cap", "/dl/chunked/1000000", 0},
      {"a stated length above the cap is the bound", "/entrez/eutils/size/5000", 5000},
      {"bytes past a stated length are dropped", "/dl/overlong", 10},
  };
  expect_bodies(cases, [](DownloadSettings& settings) { settings.size_cap = 3000; });
  EXPECT_EQ(DownloadSettings{}.size_cap, std::uint64_t{2} << 30) << "the program's own cap: 2 GiB";
}

TEST_F(Download, ASlowBodyLongerThanTheDeadlineSucceeds) {
  // The program's own limits: 8 s for the head, 30 s of silence. The body takes 9 s.
  settings_ = DownloadSettings{server_->overrides()};
  offer("/dl/slow/19/500");
  expect_ready(start(), 19'000);
}

TEST_F(Download, ABodyThatTricklesFailsAsOneThatStalls) {
  EXPECT_EQ(DownloadSettings{}.body_rate_floor.bytes_per_second, 2048u) << "the program's own floor";
  EXPECT_EQ(DownloadSettings{}.body_rate_floor.window, 60s);
  // The floor scaled down: 1000 bytes over each second of waiting. No silence here comes
  // near the idle limit, and each trickle would end by itself within 5 s.
  const BodyCase cases[] = {
      {"a byte every 100 ms", "/dl/slow/50/100/1", 0},
      {"250 bytes every 500 ms: half the floor", "/dl/slow/10/500/250", 0},
      {"1000 bytes every 50 ms: twenty times the floor", "/dl/slow/40/50/1000", 40'000},
  };
  expect_bodies(cases, [](DownloadSettings& settings) {
    settings.body_rate_floor = {.bytes_per_second = 1000, .window = 1s};
  });
}

// Each window of the floor is judged by what came in it alone: a body that came fast for
// a window and then trickles fails in the first window of the trickle.
TEST_F(Download, ABodyFastForAWindowThenTricklingFails) {
  // 20 kB at once, then a byte every 100 ms for 5 s: a hundredth of the floor.
  settings_.body_rate_floor = {.bytes_per_second = 1000, .window = 1s};
  offer("/dl/burst/20000/50/100");
  expect_failure(start(), "error decoding response body");
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(installer()));
}

// Only the time spent waiting for the server counts against the floor: a reader that
// takes its time over each piece of a fast body (a slow disk) does not fail it.
TEST_F(Download, TheReadersOwnTimeDoesNotCountAgainstTheFloor) {
  // Any window that ended would fail: it would have to bring 2 GB. The body, 2 MiB, comes in
  // pieces of at most about 256 KiB, after each of which the reader takes half a second.
  settings_.body_rate_floor = {.bytes_per_second = 1'000'000'000, .window = 2s};
  shell_->reader_pause = 500ms;
  offer("/entrez/eutils/size/2097152");
  expect_ready(start(), 2'097'152);
}

// The program's own floor and window: a trickle far below 2 KiB a second fails once its
// minute of waiting has ended, before the body (75 s of it) would have ended by itself.
TEST_F(Download, TheProgramsOwnFloorEndsATrickleAfterItsMinute) {
  settings_ = DownloadSettings{server_->overrides()};
  offer("/dl/slow/150/500/1");
  expect_failure(start(), "error decoding response body");
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(installer()));
}

TEST_F(Download, OnlyHttpsRedirectsAreFollowed) {
  offer("/dl/redirect-https");
  expect_ready(start(), 10);
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(Download, TheUpdateInformationClientFollowsOnlyHttpsRedirectsToo) {
  auto client = make_http_client(server_->overrides());
  ASSERT_TRUE(client.ok()) << client.error();
  auto response = client->send(client->get(server_->url("/dl/redirect-http")));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "error following redirect for url (http://eutils.ncbi.nlm.nih.gov:" +
                                  std::to_string(server_->port()) + "/entrez/eutils/text)");
  auto followed = client->send(client->get(server_->url("/dl/redirect-https")));
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->read_up_to(100).value(), std::string(10, 'a'));
}

TEST_F(Download, AWriteThatFailsGivesTheSystemsText) {
  // A file size limit stands in for a full disk: the write fails with EFBIG.
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  offer("/entrez/eutils/size/4096");
  const Json answer = start();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  expect_failure(answer, "File too large (os error 27)");
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_FALSE(fs::exists(installer()));
}

TEST_F(Download, ALeftoverPartialFileIsEmptiedAndAnEarlierInstallerIsReplaced) {
  // A run that never ended (the program was killed) leaves its partial file behind.
  fs::create_directories(folder());
  fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(partial()) << "left by a run that never ended";
  std::ofstream(installer()) << "an earlier installer";
  offer("/entrez/eutils/size/64");
  expect_ready(start(), 64);
  EXPECT_EQ(read(installer()), std::string(64, 'a'));
}

// Whatever a run finds at the partial file's name (left by a run that was killed, or put
// there) is removed and a new file made: a FIFO no longer holds the run for ever, a link
// or a hard link leads nowhere, and the file it led to keeps what it held.
TEST_F(Download, WhateverHasThePartialFilesNameIsReplaced) {
  const fs::path victim = temp_.path() / "victim";
  struct Case {
    const char* name;
    void (*plant)(const fs::path& partial, const fs::path& victim);
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p, const fs::path&) { mkfifo(p.c_str(), 0600); }},
      {"a link to a file", [](const fs::path& p, const fs::path& v) { fs::create_symlink(v, p); }},
      {"a dangling link", [](const fs::path& p, const fs::path& v) { fs::create_symlink(v.string() + "-none", p); }},
      {"a hard link to a file", [](const fs::path& p, const fs::path& v) { fs::create_hard_link(v, p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    fs::remove_all(folder());
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(victim) << "keep";
    c.plant(partial(), victim);
    offer("/entrez/eutils/size/64");
    auto run = std::async(std::launch::async, [this] { return start(); });
    if (run.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << "the run hangs on opening the partial file";
      close(open(partial().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // lets the writer go
    }
    expect_ready(run.get(), 64);
    EXPECT_EQ(read(installer()), std::string(64, 'a'));
    EXPECT_EQ(read(victim), "keep");
    EXPECT_FALSE(fs::exists(victim.string() + "-none"));
  }
}

// The partial file is never resumed: a rename that fails removes it with the failure.
TEST_F(Download, ARenameThatFailsRemovesThePartialFile) {
  fs::create_directories(installer() / "in-the-way");
  fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
  offer("/entrez/eutils/size/64");
  expect_failure(start(), "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_TRUE(fs::exists(installer() / "in-the-way"));
}

// The folder checked is the folder written: an update folder put in its place while the
// body streams gets nothing, its partial file is not renamed, and the run, whose recorded
// path would now lead there, fails.
TEST_F(Download, AnUpdateFolderSwappedDuringTheRunGetsNothing) {
  swap_place = folder();
  offer("/dl/swap");
  expect_failure(start(), "更新文件夹在下载时被移走，已拒绝使用：" + folder().string());
  EXPECT_EQ(read(partial()), "planted");
  EXPECT_FALSE(fs::exists(installer()));
  const fs::path moved = folder().string() + ".moved";
  EXPECT_TRUE(fs::is_empty(moved)) << "nothing of the run is left in the folder it wrote";
}

// Every folder from the user's cache folder down is the user's alone: a cache folder that
// others can write (a shared one with the sticky bit, where another user made the
// application's folder first) ends the run before anything is written.
TEST_F(Download, ACacheFolderThatOthersCanWriteIsRefused) {
  const fs::path cache = temp_.path() / "shared";
  ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
  ASSERT_EQ(chmod(cache.c_str(), 01777), 0);
  fs::create_directories(cache / "example.tamsel.gene" / "velkor-update");
  fs::permissions(cache / "example.tamsel.gene", fs::perms::all);
  fs::permissions(cache / "example.tamsel.gene" / "velkor-update", fs::perms::all);
  std::ofstream(cache / "example.tamsel.gene" / "velkor-update" / "velkor-setup-1.3.0.part") << "planted";
  if (geteuid() == 0) {
    for (const fs::path& theirs : {cache / "example.tamsel.gene", cache / "example.tamsel.gene" / "velkor-update",
                                   cache / "example.tamsel.gene" / "velkor-update" / "velkor-setup-1.3.0.part"})
      ASSERT_EQ(lchown(theirs.c_str(), 65534, 65534), 0);
  }
  shell_->own_temp = OwnTempDir{cache, "example.tamsel.gene"};
  offer("/entrez/eutils/size/64");
  expect_failure(start(), "更新文件夹可被其他用户写入，已拒绝使用：" + cache.string());
  EXPECT_EQ(read(cache / "example.tamsel.gene" / "velkor-update" / "velkor-setup-1.3.0.part"), "planted");
  EXPECT_FALSE(fs::exists(cache / "example.tamsel.gene" / "velkor-update" / "velkor-setup-1.3.0.run"));
}

TEST_F(Download, RefusedVersionsAndFoldersEndTheRunWithAClearText) {
  for (const char* version : {"../../x", "a/b", "", "..", ".hidden", "1.3.0\n"}) {
    SCOPED_TRACE(version);
    SetUp();
    offer("/entrez/eutils/size/10", 0, version);
    expect_failure(start(), "无法下载：更新的版本号不能用作文件名");
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(fs::is_empty(temp_.path()));
  }

  SetUp();
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, folder());
  offer("/entrez/eutils/size/10");
  expect_failure(start(), "更新文件夹是符号链接，已拒绝使用：" + folder().string());
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(Download, AClientThatCannotBeBuiltGivesItsOwnText) {
  settings_.overrides.ca_file = (temp_.path() / "no-such-ca.pem").string();
  offer("/entrez/eutils/size/10");
  expect_failure(start(), "builder error");
}

TEST_F(Download, GuardAnswersTouchNeitherNetworkNorDisk) {
  struct Case {
    const char* name;
    void (*arrange)(UpdateState&);
    const char* answer;
  };
  const Case cases[] = {
      {"downloaded", [](UpdateState& u) { u.downloaded = true, u.installer_path = "/nowhere/setup.run"; },
       R"({"ok":true,"ready":true})"},
      {"under way", [](UpdateState& u) { u.downloading = true; }, R"({"downloading":true,"ok":true})"},
      {"nothing offered", [](UpdateState& u) { u.info.reset(); }, R"({"error":"没有可用的更新信息","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    offer("/entrez/eutils/size/10");
    c.arrange(shell_->app().update);
    const UpdateState before = shell_->app().update;
    EXPECT_EQ(start().dump(), c.answer);
    EXPECT_TRUE(shell_->emitted.empty());
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(fs::is_empty(temp_.path()));
    EXPECT_EQ(shell_->app().update.downloading, before.downloading);
  }
}

TEST_F(Download, OfTwoOverlappingCallsExactlyOneRuns) {
  Latch arrived;
  Latch latch;
  hold_arrived = &arrived;
  hold_latch = &latch;
  offer("/dl/hold");
  Json first;
  std::thread runner([&] { first = start(); });
  // The first run is under way once its request has reached the server.
  const bool under_way = arrived.wait();
  EXPECT_TRUE(under_way) << "the first run's request never arrived";
  if (under_way) {
    EXPECT_EQ(start().dump(), R"({"downloading":true,"ok":true})");
  }
  latch.open();
  runner.join();
  expect_ready(first, 9);
  EXPECT_EQ(server_->requests().size(), 1u);
}

}  // namespace
}  // namespace velkor
