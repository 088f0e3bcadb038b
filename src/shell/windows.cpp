#include "shell/windows.hpp"

#include <mutex>

#include "config/constants.hpp"
#include "shell/load_failed_page.hpp"
#include "shell/navigation.hpp"
#include "state/app_state.hpp"

namespace velkor {

WindowSpec splash_window_spec() {
  WindowSpec desc;
  desc.label = "splash";
  desc.content = WindowContent::local_page("splash.html");
  desc.title = std::string(product_name);
  desc.inner_size = {420, 300};
  desc.resizable = false;
  desc.transparent = true;
  desc.decorations = false;
  desc.always_on_top = true;
  desc.skip_taskbar = true;
  desc.shadow = false;
  desc.centered = true;
  // The card's colour and corners, shown from the window's first frame until its page paints.
  desc.backdrop_colour = std::string(splash_card_colour);
  desc.backdrop_radius = 16;
  return desc;
}

WindowSpec main_window_spec(Shell& shell, std::string address) {
  WindowSpec desc;
  desc.label = "main";
  desc.content = WindowContent::external(std::move(address));
  desc.title = std::string(product_name);
  desc.inner_size = {1280, 840};
  desc.min_size = Size{1024, 660};
  desc.visible = false;
  desc.load_after_shown_windows = true;
  desc.paint_before_shown = true;  // shown with its page drawn, never as an empty pane
  desc.on_navigation = [&shell](const Url& url) { return navigation_filter(shell, url); };
  desc.keeps_origin = navigation_keeps;
  desc.on_page_load = [&shell](PageLoad event, const std::string&) {
    on_main_page_load(shell, event);
  };
  desc.on_load_failed = load_failed_page;
  return desc;
}

void on_main_page_load(Shell& shell, PageLoad event) {
  // Its page has loaded and drawn (still unseen, or shown early): the main window can take
  // the splash's place.
  if (event != PageLoad::Painted) return;
  begin_splash_handover(shell);
}

std::uint64_t splash_delay_ms(std::chrono::nanoseconds elapsed) {
  const auto elapsed_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  const auto minimum = static_cast<std::uint64_t>(splash_minimum.count());
  return elapsed_ms <= minimum ? minimum - elapsed_ms : 0;
}

void begin_splash_handover(Shell& shell) {
  AppState& state = shell.state<AppState>();
  if (state.splash_done.exchange(true)) return;
  const std::uint64_t delay = splash_delay_ms(shell.now() - state.started);
  shell.spawn([&shell, delay] { close_splash_after(shell, delay); });
}

namespace {

bool update_recorded(Shell& shell) {
  AppState& state = shell.state<AppState>();
  std::lock_guard lock(state.update_lock);
  return state.update.info.has_value();
}

}  // namespace

void close_splash_after(Shell& shell, std::uint64_t delay_ms) {
  if (delay_ms != 0) shell.sleep_for(std::chrono::milliseconds(delay_ms));
  // Once a check has recorded an update, its window has taken the main window's place:
  // the manual check hid "main" (a second launch can show it, and the menu with it,
  // before the hand-over), the forced update destroyed it. Decided on the main thread,
  // where the check's own window operations arrive after it records the update, so a
  // hand-over that has not seen the update shows "main" before the check hides it.
  // The splash closes as the window that takes its place comes into sight, so that the
  // screen is never without either: a main window still waiting for its page shows later.
  shell.run_on_main([&shell] {
    const bool update = update_recorded(shell);
    if (!update) focus_main_window(shell);
    shell.when_shown(update ? "update" : "main", [&shell] { shell.window_op("splash", WindowOp::Close); });
  });
}

void splash_fallback_timer(Shell& shell) {
  shell.sleep_for(splash_fallback_delay);
  begin_splash_handover(shell);
}

void focus_main_window(Shell& shell) {
  shell.window_op("main", WindowOp::Show);
  shell.window_op("main", WindowOp::Unminimize);
  shell.window_op("main", WindowOp::Focus);
}

void on_second_instance(Shell& shell, const std::vector<std::string>&, const std::string&) {
  focus_main_window(shell);
}

}  // namespace velkor
