/* The baseline for the start-up benchmarks: the least a GTK 3 + WebKitGTK 4.1 program does
 * to show the same splash page in the same kind of window as Velkor's splash.
 *
 *   bare PAGE.html [--file] [--main URL]
 *   bare --noop
 *
 * The window copies Velkor's splash window: 420x300 fixed, centred, undecorated, kept above,
 * out of the taskbar, RGBA visual with a transparent web-view background, so that both
 * programs paint the same pixels the same way. The page comes from the `velkor` custom scheme
 * (velkor://localhost/splash.html), read from PAGE.html on each request without compression;
 * --file loads it as file:// instead.
 * --main URL also builds a hidden 1280x840 window on URL, shows it once its load finished and
 * at least 1600 ms passed since start, and closes the splash: the same windows Velkor has when
 * its memory is read.
 * --noop returns at once: the floor of exec plus loading the GTK and WebKit libraries.
 */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *page_path;
static gint64 started_us;
static GtkWidget *splash, *main_window;
static gboolean main_loaded;

static void serve(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  gchar *body = NULL;
  gsize size = 0;
  if (strcmp(webkit_uri_scheme_request_get_path(request), "/splash.html") != 0 ||
      !g_file_get_contents(page_path, &body, &size, NULL)) {
    GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream *stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, "text/html");
  g_object_unref(stream);
}

static GtkWidget *splash_window(void) {
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget *view = webkit_web_view_new();
  gtk_widget_set_size_request(view, 420, 300);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_title(GTK_WINDOW(window), "Velkor");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GdkVisual *visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (visual) gtk_widget_set_visual(window, visual);
  gtk_widget_set_app_paintable(window, TRUE);
  const GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  return window;
}

static gboolean hand_over(gpointer data) {
  (void)data;
  gtk_widget_show(main_window);
  gtk_window_present(GTK_WINDOW(main_window));
  gtk_widget_destroy(splash);
  return G_SOURCE_REMOVE;
}

static void on_main_load(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || main_loaded) return;
  main_loaded = TRUE;
  gint64 elapsed_ms = (g_get_monotonic_time() - started_us) / 1000;
  g_timeout_add(elapsed_ms < 1600 ? (guint)(1600 - elapsed_ms) : 0, hand_over, NULL);
}

int main(int argc, char **argv) {
  if (argc == 2 && !strcmp(argv[1], "--noop")) return 0;
  started_us = g_get_monotonic_time();
  if (argc < 2) {
    g_printerr("usage: bare PAGE.html [--file] [--main URL] | bare --noop\n");
    return 2;
  }
  page_path = argv[1];
  gboolean as_file = FALSE;
  const char *main_url = NULL;
  for (int i = 2; i < argc; ++i) {
    if (!strcmp(argv[i], "--file")) as_file = TRUE;
    else if (!strcmp(argv[i], "--main") && i + 1 < argc) main_url = argv[++i];
  }
  gtk_init(&argc, &argv);

  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "velkor", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                         "velkor");

  splash = splash_window();
  g_signal_connect(splash, "destroy", G_CALLBACK(gtk_widget_destroyed), &splash);
  gtk_widget_show_all(splash);
  GtkWidget *view = gtk_bin_get_child(GTK_BIN(splash));
  if (as_file) {
    gchar *uri = g_filename_to_uri(page_path, NULL, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "velkor://localhost/splash.html");
  }

  if (main_url) {
    main_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *main_view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(main_window), main_view);
    gtk_window_set_title(GTK_WINDOW(main_window), "Velkor");
    gtk_window_set_default_size(GTK_WINDOW(main_window), 1280, 840);
    gtk_widget_show(main_view);
    g_signal_connect(main_view, "load-changed", G_CALLBACK(on_main_load), NULL);
    g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(main_view), main_url);
  } else {
    g_signal_connect(splash, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  }
  gtk_main();
  return 0;
}
