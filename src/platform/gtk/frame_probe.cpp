#include "platform/gtk/frame_probe.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

// Runs in a world of its own, where no page script can stand in for requestAnimationFrame.
constexpr const char* two_frames =
    "return new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));";
constexpr const char* frame_world = "velkor-paint-check";

void on_two_frames(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;  // the record may be gone; nothing waits any more
    // Another failure (a new document, an ended process): waiting longer shows nothing better.
  }
  auto& record = *static_cast<WindowRecord*>(data);
  FrameProbes& probes = record.staging.probes;
  g_clear_object(&probes.page_frames);
  if (FrameCallback done = std::exchange(probes.page_frames_done, nullptr)) done(record);
}

// A view without a frame of its page draws nothing at all, so the view draws into a recording
// first: whatever ink it leaves there tells. The recording is then replayed where the view
// draws, which costs what the draw itself costs; nothing is read back from the display.
gboolean on_view_draw(GtkWidget* view, cairo_t* cr, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const cairo_rectangle_t extents{x1, y1, x2 - x1, y2 - y1};
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* rc = cairo_create(recording);
  GTK_WIDGET_GET_CLASS(view)->draw(view, rc);
  cairo_destroy(rc);
  double ink_x, ink_y, ink_width = 0, ink_height = 0;
  cairo_recording_surface_ink_extents(recording, &ink_x, &ink_y, &ink_width, &ink_height);
  cairo_save(cr);
  cairo_set_source_surface(cr, recording, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(recording);
  if (ink_width > 0 && ink_height > 0) {
    FrameProbes& probes = record.staging.probes;
    g_signal_handler_disconnect(view, probes.view_draw);
    probes.view_draw = 0;
    if (probes.idle_ticks) gtk_widget_remove_tick_callback(view, probes.idle_ticks);
    probes.idle_ticks = 0;
    if (FrameCallback framed = std::exchange(probes.view_framed, nullptr)) framed(record);
  }
  return TRUE;  // drawn: the view's own handler has run
}

// A view draws when its web process sends it a new frame: the frame after the page's own is the
// one to wait for, since the view may still hold an older one. A page with nothing new to draw
// sends none; after a few frames without one, the view is drawn with the one it holds.
constexpr int frames_without_a_new_one = 4;

gboolean on_idle_tick(GtkWidget* view, GdkFrameClock*, gpointer data) {
  FrameProbes& probes = static_cast<WindowRecord*>(data)->staging.probes;
  if (++probes.ticks_waited < frames_without_a_new_one) return G_SOURCE_CONTINUE;
  probes.idle_ticks = 0;
  gtk_widget_queue_draw(view);
  return G_SOURCE_REMOVE;
}

}  // namespace

void ask_page_frames(WindowRecord& record, FrameCallback done) {
  FrameProbes& probes = record.staging.probes;
  if (probes.page_frames) {
    g_cancellable_cancel(probes.page_frames);
    g_clear_object(&probes.page_frames);
  }
  probes.page_frames = g_cancellable_new();
  probes.page_frames_done = done;
  webkit_web_view_call_async_javascript_function(record.view, two_frames, -1, nullptr, frame_world, nullptr,
                                                 probes.page_frames, guarded_entry<on_two_frames>, &record);
}

void watch_view_frame(WindowRecord& record, FrameCallback framed) {
  FrameProbes& probes = record.staging.probes;
  probes.view_framed = framed;
  if (!probes.view_draw)
    probes.view_draw = g_signal_connect(record.view, "draw", G_CALLBACK(guarded_entry<on_view_draw>), &record);
  probes.ticks_waited = 0;
  if (!probes.idle_ticks)
    probes.idle_ticks =
        gtk_widget_add_tick_callback(GTK_WIDGET(record.view), guarded_entry<on_idle_tick>, &record, nullptr);
}

void stop_frame_probes(WindowRecord& record) {
  FrameProbes& probes = record.staging.probes;
  if (probes.page_frames) {
    g_cancellable_cancel(probes.page_frames);
    g_clear_object(&probes.page_frames);
  }
  if (probes.view_draw) g_signal_handler_disconnect(record.view, probes.view_draw);
  if (probes.idle_ticks) gtk_widget_remove_tick_callback(GTK_WIDGET(record.view), probes.idle_ticks);
  probes = FrameProbes{};
}

}  // namespace velkor::gtk
