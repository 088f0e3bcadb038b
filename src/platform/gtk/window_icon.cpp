#include "platform/gtk/window_icon.hpp"

#include <gtk/gtk.h>

namespace velkor::gtk {

void set_default_window_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr);
  // Closed in every case, as a loader must be before it goes; after a failed write it
  // is closed already and this does nothing.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  if (GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
    gtk_window_set_default_icon(pixbuf);
  g_object_unref(loader);
}

}  // namespace velkor::gtk
