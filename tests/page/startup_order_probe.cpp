// The start-up order of the real windows' descriptions in a real GtkShell, read from the
// shell's own load events: the hidden main window's load starts only once the splash's first
// page has come in (or at the wait's 2 s limit), in a web process of its own; it reports its
// paint only after its load has finished, and because its view drew a frame of its page, not
// because the wait for one ran out. Both windows show local pages here, the main window's
// description otherwise as the program builds it. Ends 0 when all holds. Needs an X display.
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "probe_shell.hpp"
#include "shell/windows.hpp"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
  std::string window;
  PageLoad event;
  Clock::time_point at;
};

std::vector<Seen> seen;
Clock::time_point main_built;
std::optional<Clock::time_point> splash_committed;
// The shell's own limit on the wait; only a start at least this late may come before the
// splash's load has finished.
constexpr auto wait_limit = std::chrono::milliseconds(2000);

const char* name(PageLoad event) {
  switch (event) {
    case PageLoad::Started: return "started";
    case PageLoad::Finished: return "finished";
    case PageLoad::Painted: return "painted";
  }
  return "?";
}

// WebKit's web processes are this process's children of that name.
int web_processes() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state, parent;
    if (stat >> pid >> name >> state >> parent && name == "(WebKitWebProces)" && parent == std::to_string(getpid()))
      ++count;
  }
  return count;
}

void on_splash_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED && !splash_committed) splash_committed = Clock::now();
}

const Seen* first(const std::string& window, PageLoad event) {
  for (const Seen& s : seen)
    if (s.window == window && s.event == event) return &s;
  return nullptr;
}

void judge(Shell& shell) {
  for (const Seen& s : seen)
    std::printf("%s %s +%lld ms\n", s.window.c_str(), name(s.event),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(s.at - main_built).count()));
  const Seen* main_start = first("main", PageLoad::Started);
  const Seen* main_done = first("main", PageLoad::Finished);
  const Seen* main_painted = first("main", PageLoad::Painted);
  gtk::WindowRecord* main = static_cast<gtk::GtkShell&>(shell).find("main");
  const int processes = web_processes();
  int failures = 0;
  auto expect = [&failures](bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    failures += !ok;
  };
  expect(splash_committed && main_start && main_done && main_painted && main, "every load event came");
  if (!failures) {
    const bool after_splash = main_start->at > *splash_committed;
    expect(after_splash || main_start->at - main_built >= wait_limit,
           "the main window's load starts once the splash's first page has come in (or at the wait's limit)");
    expect(main_painted->at >= main_done->at, "the main window reports its paint after its load has finished");
    expect(main->staging.painted_by == gtk::ShownBy::Frame,
           "a frame of its page in its view let the main window show, not the wait's time limit");
    std::printf("%d web processes\n", processes);
    expect(processes >= 2, "the main window's pages have a web process of their own, not the splash's");
  }
  shell.exit(failures == 0 ? 0 : 1);
}

std::function<void(PageLoad, const std::string&)> recorder(Shell& shell, std::string window) {
  return [&shell, window](PageLoad event, const std::string&) {
    seen.push_back({window, event, Clock::now()});
    if (window == "main" && event == PageLoad::Painted) judge(shell);
  };
}

std::optional<std::string> setup(Shell& shell) {
  WindowSpec splash = splash_window_spec();
  splash.on_page_load = recorder(shell, "splash");
  if (!shell.build_window(std::move(splash))) return "the splash was not built";
  g_signal_connect(static_cast<gtk::GtkShell&>(shell).find("splash")->view, "load-changed",
                   G_CALLBACK(on_splash_load_changed), nullptr);
  WindowSpec main = main_window_spec(shell, "https://gene.tamsel.example/");
  main.content = WindowContent::local_page("update.html");  // no site here: a local page of its size
  main.on_navigation = nullptr;                             // which lets it show a local page
  main.on_load_failed = nullptr;
  main.on_page_load = recorder(shell, "main");
  main_built = Clock::now();
  if (!shell.build_window(std::move(main))) return "the main window was not built";
  return std::nullopt;
}

}  // namespace
}  // namespace velkor

int main() {
  using namespace velkor;
  return run_setup_probe(setup, 90, [](gtk::GtkShell& shell) {
    std::printf("FAIL: the main window's paint did not come within 90 s\n");
    judge(shell);
  });
}
