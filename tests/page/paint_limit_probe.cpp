// A main window whose page never draws after its load (its web process's main thread stays
// busy, so it answers no request for frames) is still shown: the wait for its paint ends at its
// time limit, which reports the paint as the hand-over needs it, and the shell says the limit,
// not a frame, let it show. Ends 0 when that holds. Needs an X display.
#include <chrono>
#include <cstdio>

#include "probe_shell.hpp"
#include "shell/windows.hpp"

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

// Loads, then keeps its main thread busy for good.
constexpr const char* stuck_page =
    "data:text/html,<body style='background:%232f6f5e'><script>"
    "onload=()=>setTimeout(()=>{for(;;);},0)</script></body>";

Clock::time_point finished;

std::optional<std::string> setup(Shell& shell) {
  WindowSpec splash = splash_window_spec();
  if (!shell.build_window(std::move(splash))) return "the splash was not built";
  WindowSpec main = main_window_spec(shell, stuck_page);
  main.on_navigation = nullptr;
  main.on_load_failed = nullptr;
  main.on_page_load = [&shell](PageLoad event, const std::string&) {
    if (event == PageLoad::Finished) finished = Clock::now();
    if (event != PageLoad::Painted) return;
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - finished).count();
    gtk::WindowRecord* record = static_cast<gtk::GtkShell&>(shell).find("main");
    const bool by_limit = record && record->staging.painted_by == gtk::ShownBy::Limit;
    std::printf("painted %lld ms after the load's end, %s\n", static_cast<long long>(after),
                by_limit ? "at the limit" : "not at the limit");
    std::printf("%s the wait's time limit reported the paint of a page that never draws\n", by_limit ? "PASS" : "FAIL");
    shell.exit(by_limit ? 0 : 1);
  };
  if (!shell.build_window(std::move(main))) return "the main window was not built";
  return std::nullopt;
}

}  // namespace
}  // namespace velkor

int main() {
  using namespace velkor;
  return run_setup_probe(setup, 20, [](gtk::GtkShell&) {
    std::printf("FAIL: no paint was reported within 20 s\n");
    std::_Exit(1);
  });
}
