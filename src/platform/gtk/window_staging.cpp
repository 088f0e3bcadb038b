#include "platform/gtk/window_staging.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "platform/gtk/frame_probe.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/window_backdrop.hpp"
#include "util/fatal.hpp"

// WebKit's default (compositing) mode draws a view only while it is mapped: a window built
// hidden and mapped once its page has loaded shows an empty pane until its web process has
// sent a frame, 200 ms or more. So where a window can place itself (X11), such a window is
// mapped unseen as soon as its page commits, taking no input: unmanaged and off the screen,
// which every X desktop leaves alone (a window manager moves a managed window back onto the
// screen, and not every screen has a compositor that honours a window's opacity). Its page
// draws while the rest of it loads; once its load has finished, the page has drawn two frames
// and the view has a frame of them, the window comes into sight: mapped anew as a managed
// window in its place, with a picture of itself as its first frame.
//
// Where a window cannot place itself (Wayland), every mapped window is in sight, and a
// compositor draws its title bar even over a clear one. There the view draws without WebKit's
// compositing until the window is in sight: that way its first draw once mapped waits for the
// page, so the window stays unmapped until its load has ended and shows painted at once.

namespace velkor::gtk {
namespace {

// Bounds the wait for a paint once the load has finished (a web process that never draws),
// and of a window asked to show whose page has come in but whose load does not end.
constexpr guint paint_wait_limit_ms = 3000;
// Bounds the wait of a window asked to show whose page has not even come in (a server that
// never answers): the window before it gives way at last, to a window that has a menu bar.
constexpr guint page_wait_limit_ms = 10000;

bool can_place_itself(GtkWindow* window) { return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))); }

// Without WebKit's compositing until the window is in sight, or back to what it was.
void draw_plainly(WindowRecord& record, bool plainly) {
  WebKitSettings* settings = webkit_web_view_get_settings(record.view);
  StagingState& stage = record.staging;
  if (plainly) {
    stage.drawn_plainly = true;
    stage.usual_policy = webkit_settings_get_hardware_acceleration_policy(settings);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else if (stage.drawn_plainly) {
    stage.drawn_plainly = false;
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     static_cast<WebKitHardwareAccelerationPolicy>(stage.usual_policy));
  }
}

void set_takes_input(GtkWindow* window, bool takes) {
  gtk_window_set_accept_focus(window, takes);
  gtk_window_set_focus_on_map(window, takes);
  cairo_region_t* none = takes ? nullptr : cairo_region_create();
  gtk_widget_input_shape_combine_region(GTK_WIDGET(window), none);
  if (none) cairo_region_destroy(none);
}

void map_unseen(WindowRecord& record) {
  StagingState& stage = record.staging;
  GtkWidget* widget = GTK_WIDGET(record.window);
  stage.seen = Seen::Unseen;
  set_takes_input(record.window, false);
  gtk_widget_realize(widget);
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), TRUE);
  int width = 0, height = 0;
  gtk_window_get_position(record.window, &stage.x, &stage.y);
  gtk_window_get_size(record.window, &width, &height);
  gtk_window_move(record.window, -2 * width - 64, stage.y);  // wholly left of the screen
  gtk_widget_show(widget);
}

// A window like any other again, unmapped, in its place.
void end_unseen(WindowRecord& record) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  gtk_widget_hide(widget);
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), FALSE);
  gtk_window_move(record.window, record.staging.x, record.staging.y);
  set_takes_input(record.window, true);
}

void clear_limit(StagingState& stage) {
  if (stage.limit) g_source_remove(stage.limit);
  stage.limit = 0;
}

void stop_waiting(WindowRecord& record) {
  stop_frame_probes(record);
  clear_limit(record.staging);
}

void run_when_shown(StagingState& stage) {
  for (auto& work : std::exchange(stage.when_shown, {})) work();
}

// A compositing manager puts a window just mapped on the screen some frames after the window
// has drawn it, and a window on its way there does not cover the one it replaces: what waits for
// it (the splash's close) runs only after a few of its frames, so that the screen is never
// without both.
constexpr int frames_to_sight = 6;

gboolean on_sight_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  StagingState& stage = record.staging;
  if (++stage.sight_frames < frames_to_sight) return G_SOURCE_CONTINUE;
  stage.sight_tick = 0;
  stage.in_sight = true;
  draw_plainly(record, false);
  run_when_shown(stage);
  return G_SOURCE_REMOVE;
}

void await_sight(WindowRecord& record) {
  StagingState& stage = record.staging;
  stage.sight_frames = 0;
  if (!stage.sight_tick)
    stage.sight_tick = gtk_widget_add_tick_callback(GTK_WIDGET(record.window), guarded_entry<on_sight_tick>, &record, nullptr);
}

void out_of_sight(WindowRecord& record) {
  StagingState& stage = record.staging;
  if (stage.sight_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(record.window), stage.sight_tick);
  stage.sight_tick = 0;
  stage.in_sight = false;
}

// Without a window manager nothing keeps a window above those mapped after it.
void raise_kept_above(WindowRecord& shown) {
  for (WindowRecord* other : shown.shell->windows()) {
    GtkWidget* widget = GTK_WIDGET(other->window);
    if (other != &shown && other->always_on_top && gtk_widget_get_mapped(widget))
      gdk_window_raise(gtk_widget_get_window(widget));
  }
}

void reveal(WindowRecord& record) {
  StagingState& stage = record.staging;
  clear_limit(stage);
  const bool focus = stage.focus_when_painted;
  const bool coming = stage.seen != Seen::Shown;
  stage.show_when_painted = stage.focus_when_painted = false;
  if (stage.seen == Seen::Unseen) {
    picture_as_background(GTK_WIDGET(record.window));  // mapped anew, it shows its page at once
    end_unseen(record);
  }
  stage.seen = Seen::Shown;
  if (focus)
    gtk_window_present(record.window);
  else
    gtk_widget_show(GTK_WIDGET(record.window));
  raise_kept_above(record);
  if (coming) await_sight(record);
}

void report_painted(WindowRecord& record) {
  if (!record.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(record.view);
  record.on_page_load(PageLoad::Painted, uri ? uri : "");
}

void painted(WindowRecord& record, ShownBy by) {
  StagingState& stage = record.staging;
  stop_waiting(record);
  stage.painted = true;
  stage.painted_by = by;
  if (stage.show_when_painted) reveal(record);
  report_painted(record);
}

void on_view_framed(WindowRecord& record) { painted(record, ShownBy::Frame); }

// The page has drawn what it shows; once its load has ended too, the view's next frame holds that.
void on_page_frames(WindowRecord& record) {
  record.staging.page_frames = true;
  if (record.staging.loaded) watch_view_frame(record, on_view_framed);
}

void ask_frames(WindowRecord& record) {
  record.staging.page_frames = false;
  ask_page_frames(record, on_page_frames);
}

gboolean on_limit(gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  StagingState& stage = record.staging;
  stage.limit = 0;
  if (stage.loaded)  // the page did not draw in time: as drawn as it gets
    painted(record, ShownBy::Limit);
  else if (stage.show_when_painted)  // asked to show while its load goes on
    reveal(record);
  return G_SOURCE_REMOVE;
}

void start_limit(WindowRecord& record, guint limit_ms = paint_wait_limit_ms) {
  StagingState& stage = record.staging;
  if (!stage.limit) stage.limit = g_timeout_add(limit_ms, guarded_entry<on_limit>, &record);
}

// The load has ended: the window can show once its page has drawn, or at the limit. The
// page's frames asked for when it came in are usually in by now.
void finish_load(WindowRecord& record) {
  StagingState& stage = record.staging;
  stage.loaded = true;
  start_limit(record);
  if (stage.seen != Seen::Unseen) return painted(record, ShownBy::LoadEnd);  // unmapped: it draws nothing
  if (stage.page_frames)
    watch_view_frame(record, on_view_framed);
  else if (!stage.probes.page_frames)
    ask_frames(record);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  StagingState& stage = record.staging;
  if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
  if (stage.seen == Seen::Shown) {
    // Shown before its load ended (on request, or at the limit): the finished load is what it shows.
    if (event == WEBKIT_LOAD_FINISHED) report_painted(record);
    return;
  }
  if (stage.kept_hidden) return;
  // A failed load ends after the page shown in its place has begun to load: that load decides.
  if (event == WEBKIT_LOAD_FINISHED && std::exchange(stage.load_replaced, false)) return;
  if (stage.seen == Seen::Unmapped && can_place_itself(record.window)) map_unseen(record);
  if (event == WEBKIT_LOAD_COMMITTED) {
    stop_waiting(record);  // an earlier load's wait is over
    stage.committed = true;
    stage.loaded = stage.painted = false;
    if (stage.seen == Seen::Unseen) ask_frames(record);
    if (stage.show_when_painted) start_limit(record);
  } else {
    finish_load(record);  // also for a load that failed before it committed
  }
}

}  // namespace

void connect_staging(WindowRecord& record, const WindowSpec& desc) {
  StagingState& stage = record.staging;
  stage.seen = desc.visible ? Seen::Shown : Seen::Unmapped;
  stage.in_sight = desc.visible;
  connect_backdrop(record, desc);
  stage.paints_first = desc.paint_before_shown && !desc.visible;
  if (!stage.paints_first) return;
  if (!can_place_itself(record.window)) draw_plainly(record, true);
  g_signal_connect(record.view, "load-changed", G_CALLBACK(guarded_entry<on_load_changed>), &record);
}

void show_window(WindowRecord& record, bool focus) {
  StagingState& stage = record.staging;
  stage.kept_hidden = false;
  stage.focus_when_painted = stage.focus_when_painted || focus;
  if (stage.seen == Seen::Shown || stage.painted || !stage.paints_first) return reveal(record);
  stage.show_when_painted = true;
  // Before its page has come in there is nothing to show: the window before it stays.
  if (!stage.committed) return start_limit(record, page_wait_limit_ms);
  start_limit(record);
  if (stage.seen == Seen::Unmapped) {  // hidden on request after its page came in
    if (can_place_itself(record.window)) map_unseen(record);
    if (!webkit_web_view_is_loading(record.view)) finish_load(record);
  }
}

void hide_window(WindowRecord& record) {
  StagingState& stage = record.staging;
  stop_waiting(record);
  if (stage.seen == Seen::Unseen) end_unseen(record);
  gtk_widget_hide(GTK_WIDGET(record.window));
  stage.seen = Seen::Unmapped;
  stage.loaded = stage.page_frames = stage.painted = stage.show_when_painted = stage.focus_when_painted = false;
  stage.kept_hidden = true;
  out_of_sight(record);
  run_when_shown(stage);  // it will not come: nothing waits for it
}

void when_shown(WindowRecord& record, std::function<void()> work) {
  if (record.staging.in_sight) return work();
  record.staging.when_shown.push_back(std::move(work));
}

std::vector<std::function<void()>> end_staging(WindowRecord& record) {
  stop_waiting(record);
  out_of_sight(record);
  return std::exchange(record.staging.when_shown, {});
}

}  // namespace velkor::gtk
