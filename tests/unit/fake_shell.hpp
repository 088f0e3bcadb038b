#pragma once
// A recording shell without a display. It keeps windows, visibility, close requests and
// the end of the run like the real one, so that the program's protocols run against it;
// time is virtual, and tasks run when a test says so.
#include <unistd.h>

#include <deque>
#include <set>
#include <map>
#include <memory>
#include <mutex>

#include "platform/shell.hpp"
#include "state/app_state.hpp"
#include "updater/update_source.hpp"

namespace velkor::testing {

class FakeShell : public Shell {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FakeShell(Handlers installed = {}, Clock::time_point start = Clock::time_point{})
      : Shell(StateRegistry{}), handlers(std::move(installed)), clock_(start) {
    states().add(std::make_unique<AppState>(start));
    // Like a service out of reach, until a test publishes something.
    states().add(std::make_unique<UpdateSource>());
    publish(Error{"error sending request for url (https://gene.tamsel.example/api/desktop/info)"});
  }

  AppState& app() { return state<AppState>(); }

  struct Window {
    WindowSpec desc;
    bool visible = false;
    bool fullscreen = false;
  };

  // --- Shell ---
  // Refuses an empty or a taken label, as the real shell does.
  bool build_window(WindowSpec desc) override {
    std::lock_guard lock(mutex_);
    if (desc.label.empty() || windows.contains(desc.label) || refuse_builds.contains(desc.label)) return false;
    log.push_back(desc.label + ":build");
    const bool visible = desc.visible;
    std::string label = desc.label;
    windows[label] = Window{std::move(desc), visible};
    return true;
  }
  bool has_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows.contains(std::string(label));
  }
  void window_op(std::string_view label, WindowOp op) override;
  // A window is in sight once shown, unless the test holds it back (`unpainted`) until
  // `paint` says it has drawn its page.
  void when_shown(std::string_view label, std::function<void()> work) override;
  void eval(std::string_view label, std::string script) override {
    std::lock_guard lock(mutex_);
    if (windows.contains(std::string(label))) evals.push_back({std::string(label), std::move(script)});
  }
  void set_load_script(std::string_view label, std::string script) override {
    std::lock_guard lock(mutex_);
    if (!windows.contains(std::string(label))) return;
    if (script.empty())
      load_scripts.erase(std::string(label));
    else
      load_scripts[std::string(label)] = std::move(script);
  }
  void set_app_menu(MenuBar bar) override { menu = std::move(bar); }
  void emit(std::string event, Json payload) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({std::move(event), std::move(payload)});
  }
  // The real shell ends its loop through its queue; here work on the main thread runs at
  // once, so the loop ends at once: no Destroyed event after it, no exit of its own.
  void exit(int code) override {
    std::lock_guard lock(mutex_);
    exits.push_back(code);
    loop_ending_ = true;
  }
  void run_on_main(std::function<void()> work) override { work(); }
  bool show_message(const MessageBox& box) override {
    std::lock_guard lock(mutex_);
    messages.push_back(box);
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool open_with_system(const std::string& target) override {
    std::lock_guard lock(mutex_);
    opened.push_back(target);
    return true;
  }
  bool start_detached(const std::vector<std::string>& argv, int handed) override {
    std::lock_guard lock(mutex_);
    if (on_start) on_start();
    started.push_back(argv);
    handed_files.push_back(handed < 0 ? std::nullopt : std::optional<std::string>(read_handed(handed)));
    return start_succeeds;
  }
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Queued like spawned tasks; refused while `refuse_tasks` is set.
  bool submit_task(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (refuse_tasks) return false;
    tasks_.push_back(std::move(task));
    return true;
  }
  Clock::time_point now() override {
    std::lock_guard lock(mutex_);
    return clock_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    std::lock_guard lock(mutex_);
    sleeps.push_back(duration);
    clock_ += duration;
  }
  std::optional<std::filesystem::path> app_data_dir() override { return data_dir; }
  std::optional<OwnTempDir> own_temp_dir() override {
    if (own_temp) return own_temp;
    if (data_dir) return OwnTempDir{*data_dir, {}};
    return std::nullopt;
  }
  std::filesystem::path executable_path() override { return "/opt/velkor/velkor"; }

  // --- test controls ---
  // What every later update check gets from the service.
  void publish(Expected<UpdateInfo> answer) {
    state<UpdateSource>().fetch = [answer = std::move(answer)] { return answer; };
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    clock_ += d;
  }
  // Runs queued tasks, and the tasks they queue, until none is left.
  size_t run_tasks() {
    size_t ran = 0;
    while (auto task = next_task()) {
      (*task)();
      ++ran;
    }
    return ran;
  }
  size_t pending_tasks() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // The held-back window has drawn: it comes into sight if it was asked to show.
  void paint(const std::string& label);
  bool in_sight(const std::string& label) {
    std::lock_guard lock(mutex_);
    return in_sight_locked(label);
  }
  bool visible(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows.find(label);
    return it != windows.end() && it->second.visible;
  }

  Handlers handlers;
  std::map<std::string, Window> windows;
  std::set<std::string> refuse_builds;
  std::set<std::string> unpainted;  // windows that have not drawn their page yet
  std::vector<std::string> log;  // "label:op" in order
  std::vector<std::pair<std::string, std::string>> evals;
  std::map<std::string, std::string> load_scripts;  // label → the script later documents start with
  std::vector<std::string> opened;
  std::vector<std::vector<std::string>> started;  // by start_detached
  // What the descriptor handed to each start held, read from its start; nothing for none.
  std::vector<std::optional<std::string>> handed_files;
  std::function<void()> on_start;  // runs as each start begins
  bool start_succeeds = true;
  std::optional<MenuBar> menu;
  std::vector<int> exits;
  std::vector<std::pair<std::string, Json>> emitted;
  std::vector<MessageBox> messages;
  std::deque<bool> answers;  // for show_message; none left answers false
  std::vector<std::chrono::nanoseconds> sleeps;
  std::optional<std::filesystem::path> data_dir;
  std::optional<OwnTempDir> own_temp;  // in place of data_dir as the own temporary folder
  bool refuse_tasks = false;  // submit_task: as if no worker thread could be started

 private:
  // A window has gone: Destroyed to the handler, and the last one ends the run with 0.
  void forget_window(std::unique_lock<std::recursive_mutex>& lock, const std::string& label);
  bool in_sight_locked(const std::string& label) {
    auto it = windows.find(label);
    return it != windows.end() && it->second.visible && !unpainted.contains(label);
  }
  // Runs the work waiting for the window, outside the lock.
  void release_waiting(std::unique_lock<std::recursive_mutex>& lock, const std::string& label);
  std::map<std::string, std::vector<std::function<void()>>> waiting_;

  static std::string read_handed(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()))) > 0;)
      bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

  std::optional<std::function<void()>> next_task() {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return std::nullopt;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }

  std::recursive_mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  Clock::time_point clock_;
  bool loop_ending_ = false;
};

}  // namespace velkor::testing
