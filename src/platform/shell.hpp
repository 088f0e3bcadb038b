#pragma once
// The desktop shell as the program sees it: windows with web views, menus, dialogs,
// the page API, the task runtime and the clock. The GTK + WebKit shell implements it
// for real; tests use the recording fake in tests/unit/fake_shell.hpp.
//
// Threads: every method may be called from any thread unless it says otherwise.
// Window work called off the main thread is carried to the main thread; methods that
// return nothing do not wait for it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/state_registry.hpp"
#include "platform/url/url.hpp"

namespace velkor {

class Shell;
using Json = nlohmann::json;

struct Size {
  int width = 0;
  int height = 0;
};

// What a window shows: a page of the page store by name ("splash.html"), or a web address.
struct WindowContent {
  enum class Kind { LocalPage, External };
  Kind kind = Kind::External;
  std::string address;

  static WindowContent local_page(std::string name) { return {Kind::LocalPage, std::move(name)}; }
  static WindowContent external(std::string url) { return {Kind::External, std::move(url)}; }
};

// Painted: a window built with paint_before_shown has drawn its page while still unseen,
// once after each finished load that it waited for; once shown, at each finished load.
enum class PageLoad { Started, Finished, Painted };

// A top-level load that failed before the server answered.
struct LoadFailure {
  enum class Kind { HostNotFound, ConnectionFailed, TimedOut, SecureConnection, Other };
  Kind kind = Kind::Other;
  std::string address;  // the address that failed
  std::string detail;   // the system's own text, such as `Error resolving "…": Name or service not known`
};

struct WindowSpec {
  std::string label;
  WindowContent content;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_size;
  bool resizable = true;
  bool maximizable = true;
  bool visible = true;
  bool transparent = false;  // the window and its web view's background
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool centered = false;
  // For a window built hidden beside one being shown: its page (and so its web process)
  // and its menu bar wait until the shown windows' first pages have come in (committed) or
  // failed, it is shown, or 2 s have passed, so that it does not slow their first paint.
  bool load_after_shown_windows = false;
  // For a window built hidden: once its page commits, it is mapped where nobody sees it
  // (off the screen, where the display lets a window place itself) until it is shown, so
  // that its page has painted by then: WebKit's default mode draws only a mapped view.
  // Asked to show before its load has ended and its page painted, it comes into sight once
  // they have (or at a time limit once its page has come in).
  bool paint_before_shown = false;
  // Drawn by the window under its page from its first frame on: a rectangle of the
  // window's size in this colour ("#rrggbb"), its corners rounded by backdrop_radius where
  // the screen composites. Empty: nothing.
  std::string backdrop_colour;
  int backdrop_radius = 0;
  // Run in the top-level frame at the start of every document, after the page API.
  std::vector<std::string> init_scripts;
  // Asked before each top-level navigation of the window (server redirects and
  // new-window requests included); false cancels it. Empty: everything loads. A
  // new-window request for anything but an http or https address is dropped unasked.
  // A window with a handler shows web pages only: a navigation of any of its frames to a
  // local page is refused unasked, and so is a top-level address that does not parse,
  // which is opened with the system's handler as written when it is http or https.
  std::function<bool(const Url&)> on_navigation;
  // With a navigation handler: whether it lets an address load, asked without any of its
  // effects. A blob: address loads at the top only when this keeps its origin (a page that
  // another origin made does not take the window); empty keeps none. Nor does an about:
  // address other than a frame's srcdoc load in any frame: the view's initial empty
  // document is never navigated to, and at the top such a page empties the window.
  std::function<bool(const Url&)> keeps_origin;
  std::function<void(PageLoad, const std::string& url)> on_page_load;
  // Asked when a top-level load that the window let through fails before any answer;
  // gives the HTML shown in its place, a page that gets no page API. Empty: the web
  // view's own error text.
  std::function<std::string(const LoadFailure&)> on_load_failed;
};

// GoBack, GoForward and Reload act on the web view's own history, where no page script can
// stand in for them; Reload loads again the address that the view's entry stands for, also
// under the window's page for an address that could not be reached.
enum class WindowOp { Show, Unminimize, Focus, Hide, Close, Destroy, ToggleFullscreen, GoBack, GoForward, Reload };

struct MenuEntry {
  enum class Kind { Item, Separator, Fullscreen };
  Kind kind = Kind::Item;
  std::string id;
  std::string label;
  std::string accelerator;  // shell syntax, "CmdOrCtrl+Q"; empty for none

  static MenuEntry item(std::string id, std::string label, std::string accel = {}) {
    return {Kind::Item, std::move(id), std::move(label), std::move(accel)};
  }
  static MenuEntry separator() { return {Kind::Separator, {}, {}, {}}; }
  static MenuEntry fullscreen(std::string label) { return {Kind::Fullscreen, {}, std::move(label), {}}; }
};

struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
};
using MenuBar = std::vector<Submenu>;

// A blocking information box with no owner window. With `buttons`, the first label is
// the default button and choosing it is the only way to answer true.
struct MessageBox {
  std::string title;
  std::string text;
  std::optional<std::pair<std::string, std::string>> buttons;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Unfocused };

// The user's own temporary folder, `root / below`: every folder from `root` (the user's
// cache folder) down is held to the rules of the user's own folders as it is opened.
struct OwnTempDir {
  std::filesystem::path root;
  std::filesystem::path below;  // relative
};

struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  bool close_cancelled = false;  // set by the handler to keep the window

  void cancel_close() { close_cancelled = true; }
};

// One-shot answer channel of a page call. Exactly one of resolve/reject takes effect;
// a reply dropped without an answer rejects the call, so no page promise hangs.
class Reply {
 public:
  using Sink = std::function<void(bool ok, const Json& value)>;
  Reply() = default;
  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  // A moved-from std::function may keep its target (libc++ does for a small one), so
  // the source is emptied by hand: one Reply alone may hold the sink.
  Reply(Reply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Reply& operator=(Reply&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() { drop(); }

  void resolve(const Json& value) { send(true, value); }
  void reject(const Json& value) { send(false, value); }
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  void send(bool ok, const Json& value) {
    if (auto sink = std::exchange(sink_, nullptr)) sink(ok, value);
  }
  void drop() {
    if (sink_) reject("the command ended without an answer");
  }
  Sink sink_;
};

// One call of a page command that is not an operation of the shell itself.
struct Invocation {
  std::string command;
  Json args;                 // as a rule an object of named arguments
  std::string window_label;  // the calling page's window
  Reply reply;
};

// The program's routines that the shell calls, all on the main thread.
struct Handlers {
  std::function<void(Shell&, const std::vector<std::string>& args, const std::string& cwd)>
      second_instance;
  // Answers an error text to end start-up, nothing on success.
  std::function<std::optional<std::string>(Shell&)> setup;
  std::function<void(Shell&, std::string_view id)> menu_command;
  std::function<void(Shell&, WindowEvent&)> window_event;
  // Answers whether it took the command, which it then moves out of the call to answer
  // it. One it did not take is left as it was, so the shell still holds its reply and
  // rejects it with "Command {} not found".
  std::function<bool(Shell&, Invocation&)> command;
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows, addressed by label. An operation on a missing window does nothing.
  // Main thread only; answers false (and builds nothing) on failure.
  virtual bool build_window(WindowSpec desc) = 0;
  // Waits for the main thread when called from another thread.
  virtual bool has_window(std::string_view label) = 0;
  virtual void window_op(std::string_view label, WindowOp op) = 0;
  // Runs `work` on the main thread once the window is in sight: at once when it is, or when
  // it is missing; else when it comes into sight, or is hidden or goes without having come.
  // So one window gives way to the next without a moment of neither on the screen.
  virtual void when_shown(std::string_view label, std::function<void()> work) = 0;
  // Runs a script in the window's top-level page without waiting for its result.
  virtual void eval(std::string_view label, std::string script) = 0;
  // Runs a script in the window's top-level frame at the start of every later document,
  // before the page's own scripts and its first paint, in place of the one set before;
  // an empty script sets none.
  virtual void set_load_script(std::string_view label, std::string script) = 0;
  // Attaches the bar to every window built without a menu of its own, now and later.
  virtual void set_app_menu(MenuBar menu) = 0;
  // Delivers an event to every listener of that name in every page of every window.
  virtual void emit(std::string event, Json payload) = 0;

  // Queues an exit to the event loop and returns at once; the process ends with `code`.
  virtual void exit(int code) = 0;
  virtual void run_on_main(std::function<void()> work) = 0;
  // Blocks the calling thread (never the main thread) until the user answers.
  virtual bool show_message(const MessageBox& box) = 0;
  // Opens a URL, or a file path, with the system's default handler.
  virtual bool open_with_system(const std::string& target) = 0;
  // Starts a program (argv[0] is its path) that outlives this one: a session of its
  // own, standard streams on /dev/null, not waited for, and no descriptor of this process
  // open in it but `handed`, when it is not -1, as descriptor 3. False when it cannot start.
  virtual bool start_detached(const std::vector<std::string>& argv, int handed) = 0;

  // The task runtime: each task runs detached on a thread of its own; a thread that
  // cannot be started ends the process.
  virtual void spawn(std::function<void()> task) = 0;
  // Long-running page commands run on a pool of workers instead (see TaskPool): false
  // when the task needed a new worker that could not be started; it is dropped unrun
  // then, and the caller answers for it.
  virtual bool submit_task(std::function<void()> task) = 0;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;

  // The application's data folder ($XDG_CONFIG_HOME or ~/.config, joined with the
  // identifier); nothing when it cannot be determined.
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  // The user's own temporary folder, in which no other user can make a name first (as
  // anyone can in the shared one); nothing when it cannot be determined.
  virtual std::optional<OwnTempDir> own_temp_dir() = 0;
  virtual std::filesystem::path executable_path() = 0;

  StateRegistry& states() { return states_; }
  template <class T>
  T& state() {
    return states_.get<T>();
  }

 protected:
  explicit Shell(StateRegistry states) : states_(std::move(states)) {}

 private:
  StateRegistry states_;
};

}  // namespace velkor
