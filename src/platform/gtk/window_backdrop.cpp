/*
 * Keeps a window from showing black or empty where GTK has not drawn it. A draw handler paints the
 * description's colour as a rounded rectangle under the children, and a realize handler makes that
 * colour the X background. picture_as_background draws the whole window into a surface and makes
 * it the X background until a tick callback removes it at the next frame. connect_backdrop only
 * works if it runs before the window is realized, or the realize handler never fires.
 */
#include "platform/gtk/window_backdrop.hpp"

#include <gtk/gtk.h>

#include <cmath>

#include "util/fatal.hpp"

namespace velkor::gtk {
namespace {

// Added by picture_as_background, this runs at the window's next frame and drops the picture,
// leaving the window's own drawing; G_SOURCE_REMOVE makes it run once.
gboolean drop_picture(GtkWidget* widget, GdkFrameClock*, gpointer) {
  // The GDK background calls are deprecated in GTK 3; these macros silence the warnings.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (GdkWindow* gdk_window = gtk_widget_get_window(widget)) gdk_window_set_background_pattern(gdk_window, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return G_SOURCE_REMOVE;
}

void rounded_rectangle(cairo_t* cr, double width, double height, double radius) {
  // The radius is capped at half the shorter side so the arcs never overlap: a 100 by 40 rectangle
  // asked for radius 30 gets 20.
  radius = std::fmin(radius, std::fmin(width, height) / 2);
  cairo_new_sub_path(cr);
  // Four quarter arcs run clockwise from the top-right corner, and cairo joins them with straight
  // edges.
  cairo_arc(cr, width - radius, radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, width - radius, height - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, radius, height - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, radius, radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

bool screen_composites(GtkWidget* window) { return gdk_screen_is_composited(gtk_widget_get_screen(window)); }

// Under the page, before the window's children draw: from the window's first frame, and
// wherever the page draws nothing over it, the window shows at least this colour.
gboolean on_backdrop_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const StagingState& stage = static_cast<WindowRecord*>(data)->staging;
  cairo_save(cr);
  // SOURCE with a clear colour first wipes the surface to transparent, so the corners outside the
  // rectangle stay see-through and keep no older pixels.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  rounded_rectangle(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                    screen_composites(widget) ? stage.backdrop_radius : 0);
  gdk_cairo_set_source_rgba(cr, &stage.backdrop);
  cairo_fill(cr);
  cairo_restore(cr);
  // FALSE lets the window's children draw over the backdrop.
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

void connect_backdrop(WindowRecord& record, const WindowSpec& desc) {
  StagingState& stage = record.staging;
  // With no colour, or one gdk_rgba_parse rejects, the window gets no backdrop and none of these
  // handlers.
  if (desc.backdrop_colour.empty() || !gdk_rgba_parse(&stage.backdrop, desc.backdrop_colour.c_str())) return;
  stage.backdrop_radius = desc.backdrop_radius;
  gtk_widget_set_app_paintable(GTK_WIDGET(record.window), TRUE);
  g_signal_connect(record.window, "draw", G_CALLBACK(guarded_entry<on_backdrop_draw>), &record);
  // This is connected after GTK's own realize handler, so the GdkWindow already exists when it
  // runs.
  g_signal_connect_after(record.window, "realize", G_CALLBACK(guarded_entry<on_backdrop_realize>), &record);
}

void picture_as_background(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  const int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
  // The picture has no alpha channel.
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

}  // namespace velkor::gtk
