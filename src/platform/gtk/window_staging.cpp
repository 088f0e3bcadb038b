#include "platform/gtk/window_staging.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdint>

#include "util/fatal.hpp"

// WebKit's default (compositing) mode draws a view only while it is mapped: a window built
// hidden that is mapped once its page has loaded shows an empty pane until its web process
// has sent a frame, 200 ms or more. So such a window is mapped where nobody sees it as soon as
// its page commits, and put in place once its page has drawn two frames, its load has finished
// and the window has drawn a frame of its own. The page draws while the rest of it loads: by
// the load's end its frames are usually in, and the window shows a frame or two after it.

namespace velkor::gtk {
namespace {

// Bounds the wait for a paint once the load has finished (a web process that never draws) and
// of a window asked to show for a load that does not end.
constexpr guint paint_wait_limit_ms = 3000;

// Runs in a world of its own, where no page script can stand in for requestAnimationFrame.
constexpr const char* two_frames =
    "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";
constexpr const char* paint_world = "velkor-paint-check";

bool screen_composites(GtkWindow* window) {
  return gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window)));
}

// Without a compositor X keeps nothing of a window off the screen: moved onto it, the window
// shows its X background until the toolkit has drawn it again, black for a moment or more. So
// its background becomes a picture of the window as it is drawn now, page included, for X
// to show at once; the next frame's draw takes the window's own background back.
gboolean drop_picture(GtkWidget* widget, GdkFrameClock*, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(gtk_widget_get_window(widget), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return G_SOURCE_REMOVE;
}

void picture_as_background(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  const int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
  cairo_surface_t* picture = gdk_window_create_similar_surface(gdk_window, CAIRO_CONTENT_COLOR, width, height);
  cairo_t* cr = cairo_create(picture);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(picture);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_pattern(gdk_window, pattern);
  G_GNUC_END_IGNORE_DEPRECATIONS
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(picture);
  gtk_widget_add_tick_callback(window, guarded_entry<drop_picture>, nullptr, nullptr);
}

// Where the window shows; `mapped`: it is on its way onto the screen now.
void put_in_place(WindowRecord& record, bool mapped) {
  StagingState& stage = record.staging;
  if (stage.by_opacity) {
    gtk_widget_set_opacity(GTK_WIDGET(record.window), 1.0);
  } else {
    if (mapped) picture_as_background(GTK_WIDGET(record.window));
    gtk_window_move(record.window, stage.x, stage.y);
  }
  gtk_window_set_skip_taskbar_hint(record.window, stage.skip_taskbar);
  gtk_window_set_skip_pager_hint(record.window, stage.skip_taskbar);
  gtk_window_set_focus_on_map(record.window, TRUE);
}

void clear_limit(StagingState& stage) {
  if (stage.limit) g_source_remove(stage.limit);
  stage.limit = 0;
}

// Drops the page's frames asked for and the window's frame awaited.
void cancel_checks(WindowRecord& record) {
  StagingState& stage = record.staging;
  if (stage.paint_check) {
    g_cancellable_cancel(stage.paint_check);
    g_clear_object(&stage.paint_check);
  }
  if (stage.tick) gtk_widget_remove_tick_callback(GTK_WIDGET(record.view), stage.tick);
  stage.tick = 0;
}

void stop_waiting(WindowRecord& record) {
  cancel_checks(record);
  clear_limit(record.staging);
}

void reveal(WindowRecord& record) {
  StagingState& stage = record.staging;
  clear_limit(stage);
  const bool focus = stage.focus_when_painted;
  stage.show_when_painted = stage.focus_when_painted = false;
  if (stage.seen == Seen::Unseen) put_in_place(record, true);
  stage.seen = Seen::Shown;
  if (focus)
    gtk_window_present(record.window);
  else
    gtk_widget_show(GTK_WIDGET(record.window));
}

void report_painted(WindowRecord& record) {
  if (!record.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(record.view);
  record.on_page_load(PageLoad::Painted, uri ? uri : "");
}

void painted(WindowRecord& record) {
  clear_limit(record.staging);
  record.staging.painted = true;
  if (record.staging.show_when_painted) reveal(record);
  report_painted(record);
}

// Whether the view has a frame of its page to draw. WebKit says nothing of it, and its page's
// frames are no proof: the first one can reach the view hundreds of milliseconds after them
// (software GL compiling its shaders on a first run). A view without one draws nothing, so
// drawn alone on a clear surface it leaves it clear; an opaque view with one covers it.
bool view_has_frame(WebKitWebView* view) {
  GdkRGBA background;
  webkit_web_view_get_background_color(view, &background);
  if (background.alpha < 1) return true;  // a clear page may rightly leave it clear: no telling
  GtkWidget* widget = GTK_WIDGET(view);
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  if (width <= 0 || height <= 0) return true;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return true;
  // Like the window's own surface and whole: WebKit drew a frame of GL only so (onto a smaller,
  // shifted or clipped one it drew nothing, frame or not).
  cairo_surface_t* probe = gdk_window_create_similar_surface(gdk_window, CAIRO_CONTENT_COLOR_ALPHA, width, height);
  cairo_t* cr = cairo_create(probe);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  const cairo_rectangle_int_t centre{width / 2, height / 2, 1, 1};
  cairo_surface_t* image = cairo_surface_map_to_image(probe, &centre);
  const unsigned char* data = cairo_image_surface_get_data(image);
  // A surface that could not be made tells nothing: the wait's time limit is no better.
  const bool covered = !data || (*reinterpret_cast<const std::uint32_t*>(data) >> 24) != 0;
  cairo_surface_unmap_image(probe, image);
  cairo_surface_destroy(probe);
  return covered;
}

// The window's own frame after the page's: by its second tick the page's frame is drawn, once
// the view has it.
gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  if (++record.staging.ticks < 2 || !view_has_frame(record.view)) return G_SOURCE_CONTINUE;
  record.staging.tick = 0;
  painted(record);
  return G_SOURCE_REMOVE;
}

// Both in: the page's frames and its load's end.
void await_window_frame(WindowRecord& record) {
  StagingState& stage = record.staging;
  if (!stage.page_drawn || !stage.loaded || stage.tick) return;
  stage.ticks = 0;
  stage.tick = gtk_widget_add_tick_callback(GTK_WIDGET(record.view), guarded_entry<on_tick>, &record, nullptr);
}

void on_two_frames(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;  // the window may be gone; nothing waits any more
    // Another failure (the page went on to a new document, its process ended): the window
    // has drawn what it can; waiting longer shows nothing better.
  }
  auto& record = *static_cast<WindowRecord*>(data);
  g_clear_object(&record.staging.paint_check);
  record.staging.page_drawn = true;
  await_window_frame(record);
}

// Bounds both waits: for the paint of a page that never answers, and of a window asked to
// show for a load that does not end.
gboolean on_limit(gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  StagingState& stage = record.staging;
  stage.limit = 0;
  if (stage.loaded) {  // the page did not draw in time: as drawn as it gets
    stop_waiting(record);
    painted(record);
  } else if (stage.show_when_painted) {  // asked to show while its load goes on
    reveal(record);
  }
  return G_SOURCE_REMOVE;
}

void start_limit(StagingState& stage, WindowRecord& record) {
  if (!stage.limit) stage.limit = g_timeout_add(paint_wait_limit_ms, guarded_entry<on_limit>, &record);
}

// Asks the page for two frames, from a new document or a window just mapped.
void check_paint(WindowRecord& record) {
  cancel_checks(record);
  StagingState& stage = record.staging;
  stage.painted = stage.page_drawn = false;
  stage.paint_check = g_cancellable_new();
  webkit_web_view_call_async_javascript_function(record.view, two_frames, -1, nullptr, paint_world, nullptr,
                                                 stage.paint_check, guarded_entry<on_two_frames>, &record);
}

// The load has ended: the window is painted once the page's frames are in, or at the limit.
void finish_load(WindowRecord& record) {
  StagingState& stage = record.staging;
  stage.loaded = true;
  if (!stage.page_drawn && !stage.paint_check) check_paint(record);
  start_limit(stage, record);
  await_window_frame(record);
}

void map_unseen(WindowRecord& record) {
  StagingState& stage = record.staging;
  stage.seen = Seen::Unseen;
  gtk_window_set_focus_on_map(record.window, FALSE);
  gtk_window_set_skip_taskbar_hint(record.window, TRUE);
  gtk_window_set_skip_pager_hint(record.window, TRUE);
  stage.by_opacity = screen_composites(record.window);
  if (stage.by_opacity) {
    gtk_widget_set_opacity(GTK_WIDGET(record.window), 0.0);
  } else {
    // Wholly left of the screen: X draws nothing of it, and WebKit takes it as visible.
    int width = 0, height = 0;
    gtk_window_get_position(record.window, &stage.x, &stage.y);
    gtk_window_get_size(record.window, &width, &height);
    gtk_window_move(record.window, -2 * width - 64, stage.y);
  }
  gtk_widget_show(GTK_WIDGET(record.window));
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
  if (stage.seen == Seen::Hidden) map_unseen(record);
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (!stage.show_when_painted) clear_limit(stage);  // an earlier load's wait is over
    stage.loaded = false;
    check_paint(record);
  } else {
    finish_load(record);  // also for a load that failed before it committed
  }
}

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  radius = std::fmin(radius, std::fmin(width, height) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Under the page, before the window's children draw: from the window's first frame, and
// whenever the page draws nothing over it, the window shows at least this colour.
gboolean on_backdrop_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  const StagingState& stage = record.staging;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  rounded_rectangle(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                    screen_composites(record.window) ? stage.backdrop_radius : 0);
  gdk_cairo_set_source_rgba(cr, &stage.backdrop);
  cairo_fill(cr);
  cairo_restore(cr);
  return FALSE;
}

// The X server fills the window with its background before the toolkit's first draw: the
// backdrop's colour, so that not even that moment is black.
void on_backdrop_realize(GtkWidget* widget, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(gtk_widget_get_window(widget), &record.staging.backdrop);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

void connect_staging(WindowRecord& record, const WindowSpec& desc) {
  StagingState& stage = record.staging;
  stage.seen = desc.visible ? Seen::Shown : Seen::Hidden;
  stage.skip_taskbar = desc.skip_taskbar;
  if (!desc.backdrop_colour.empty() && gdk_rgba_parse(&stage.backdrop, desc.backdrop_colour.c_str())) {
    stage.backdrop_radius = desc.backdrop_radius;
    gtk_widget_set_app_paintable(GTK_WIDGET(record.window), TRUE);
    g_signal_connect(record.window, "draw", G_CALLBACK(guarded_entry<on_backdrop_draw>), &record);
    g_signal_connect_after(record.window, "realize", G_CALLBACK(guarded_entry<on_backdrop_realize>), &record);
  }
  stage.paints_first = desc.paint_before_shown && !desc.visible;
  if (stage.paints_first)
    g_signal_connect(record.view, "load-changed", G_CALLBACK(guarded_entry<on_load_changed>), &record);
}

void show_window(WindowRecord& record, bool focus) {
  StagingState& stage = record.staging;
  stage.kept_hidden = false;
  if (stage.seen == Seen::Shown || (stage.seen == Seen::Unseen && stage.painted)) {
    stage.focus_when_painted = focus;
    reveal(record);
    return;
  }
  if (stage.seen == Seen::Hidden) {
    if (!stage.paints_first) {  // a window that shows as it is
      stage.focus_when_painted = focus;
      reveal(record);
      return;
    }
    map_unseen(record);
    check_paint(record);
    if (!webkit_web_view_is_loading(record.view)) finish_load(record);
  }
  stage.show_when_painted = true;
  stage.focus_when_painted = stage.focus_when_painted || focus;
  start_limit(stage, record);
}

void hide_window(WindowRecord& record) {
  StagingState& stage = record.staging;
  stop_waiting(record);
  gtk_widget_hide(GTK_WIDGET(record.window));
  if (stage.seen == Seen::Unseen) put_in_place(record, false);
  stage.seen = Seen::Hidden;
  stage.painted = stage.page_drawn = stage.loaded = stage.show_when_painted = stage.focus_when_painted = false;
  stage.kept_hidden = true;
}

void end_staging(WindowRecord& record) { stop_waiting(record); }

}  // namespace velkor::gtk
