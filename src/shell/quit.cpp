/*
 * Decides whether closing the program needs the user's confirmation, and ends it through one path.
 * Close requests on "main" or "update" are cancelled and passed to request_quit. It exits at once
 * when the settings file opts out or quitting is already set, and otherwise asks on a spawned
 * thread. exit_program sets the shared quitting flag before exiting, so that any close events
 * arriving afterwards go through unhindered.
 */
#include "shell/quit.hpp"

#include <mutex>

#include "platform/posix/regular_file.hpp"
#include "state/app_state.hpp"
#include "util/text.hpp"

namespace velkor {

bool skip_close_confirm(std::string_view text) {
  // nlohmann's parser skips a byte-order mark and accepts invalid UTF-8 inside
  // strings; this file must be plain UTF-8 JSON, so both are refused first.
  if (text.starts_with("\xEF\xBB\xBF") || !is_valid_utf8(text)) return false;
  // With exceptions off, malformed JSON yields a discarded value rather than throwing; that value
  // is not an object, so the answer is false.
  Json settings = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!settings.is_object()) return false;
  auto it = settings.find("skipCloseConfirm");
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

bool skip_close_confirm_in(const std::filesystem::path& settings_file) noexcept {
  const std::optional<std::string> text = posix::read_regular_file(settings_file, settings_file_limit);
  if (!text) return false;
  try {
    return skip_close_confirm(*text);
  } catch (const std::exception&) {
    return false;
  }
}

void exit_program(Shell& shell) {
  shell.state<AppState>().quitting.store(true);
  shell.exit(0);
}

void request_quit(Shell& shell) {
  auto folder = shell.app_data_dir();
  const bool skip = folder && skip_close_confirm_in(*folder / settings_file_name);
  if (skip || shell.state<AppState>().quitting.load()) {
    exit_program(shell);
    return;
  }
  // The dialog blocks until it is dismissed, so it runs on a thread of its own; the shell is
  // captured by reference.
  shell.spawn([&shell] { confirm_quit(shell); });
}

void confirm_quit(Shell& shell) {
  const MessageBox box{"Velkor", "确定要退出 Velkor 吗？", std::pair{"退出", "取消"}};
  if (shell.show_message(box)) exit_program(shell);
}

void handle_window_event(Shell& shell, WindowEvent& event) {
  if (event.label != "main" && event.label != "update") return;
  if (event.kind != WindowEventKind::CloseRequested) return;
  AppState& state = shell.state<AppState>();
  if (state.quitting.load()) return;
  if (event.label == "update") {
    std::lock_guard lock(state.update_lock);
    // During an install hand-off the update window closes without being cancelled and without
    // asking.
    if (state.update.installing) return;
  }
  event.cancel_close();
  request_quit(shell);
}

void exit_after_install(Shell& shell) {
  shell.sleep_for(std::chrono::milliseconds(500));
  exit_program(shell);
}

}  // namespace velkor
