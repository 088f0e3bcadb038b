/* What the end-to-end tests need from X that xdotool and xprop do not give:
 *
 *   xhelper watch        one JSON line per map, unmap or destroy of a top-level window,
 *                        stamped with CLOCK_MONOTONIC so the tests can time the hand-over
 *                        exactly instead of polling. A window mapped wholly off the screen
 *                        is not in sight: its "map" is when it first moves onto the screen
 *   xhelper frames MS SIZE X,Y...
 *                        waits for a top-level window of SIZE (WxH; !WxH: of any other size)
 *                        to come into sight, then for MS ms prints "T X,Y R G B" each time
 *                        the screen's pixel at a point X,Y inside it changes (T: ms since it
 *                        came into sight; the first line of each point is its first frame)
 *   xhelper close WID    ask a window to close the way a window manager does
 *                        (WM_DELETE_WINDOW); xdotool can only destroy it
 *   xhelper cover        map a plain window over the whole screen, take the focus, print its id
 *                        and stay until killed, so a test can see another window come forward
 *   xhelper stack        the mapped top-level windows in sight, bottom to top, one id a line
 *
 * Built by the harness with `cc xhelper.c -lX11`; under Xvfb there is no window manager.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "x_sight.h"

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

/* A window that vanished between the event and our query must not end the watcher. */
static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static unsigned char *get_prop(Display *d, Window w, const char *name, Atom type, unsigned long *n) {
  Atom actual;
  int format;
  unsigned long after;
  unsigned char *data = NULL;
  *n = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 4096, False, type, &actual, &format,
                         n, &after, &data) != Success || actual == None) {
    if (data) XFree(data);
    return NULL;
  }
  return data;
}

static void print_json_string(const char *s) {
  putchar('"');
  for (; s && *s; ++s) {
    unsigned char c = (unsigned char)*s;
    if (c == '"' || c == '\\') printf("\\%c", c);
    else if (c < 0x20) printf("\\u%04x", c);
    else putchar(c);
  }
  putchar('"');
}

static void describe(Display *d, Window w) {
  unsigned long n;
  unsigned char *title = get_prop(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False), &n);
  if (!title) title = get_prop(d, w, "WM_NAME", XA_STRING, &n);
  printf(",\"title\":");
  print_json_string((const char *)title);
  if (title) XFree(title);

  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a))
    printf(",\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"override_redirect\":%s", a.x, a.y, a.width,
           a.height, a.override_redirect ? "true" : "false");

  unsigned char *pid = get_prop(d, w, "_NET_WM_PID", XA_CARDINAL, &n);
  if (pid && n) printf(",\"pid\":%lu", *(unsigned long *)pid);
  if (pid) XFree(pid);

  unsigned char *type = get_prop(d, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, &n);
  if (type && n) {
    char *name = XGetAtomName(d, *(Atom *)type);
    printf(",\"type\":");
    print_json_string(name);
    XFree(name);
  }
  if (type) XFree(type);

  /* Motif hints: flags bit 2 says the decorations field is set; 0 there means none. */
  unsigned char *mwm = get_prop(d, w, "_MOTIF_WM_HINTS", AnyPropertyType, &n);
  if (mwm && n >= 3) {
    unsigned long *h = (unsigned long *)mwm;
    printf(",\"undecorated\":%s", (h[0] & 2) && h[2] == 0 ? "true" : "false");
  } else {
    printf(",\"undecorated\":false");
  }
  if (mwm) XFree(mwm);
}

static int watch(Display *d) {
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  printf("{\"ev\":\"ready\",\"t\":%.3f}\n", now_ms());
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    double t = now_ms();
    Window w;
    const char *ev;
    if (came_into_sight(d, &e, root)) { w = e.type == MapNotify ? e.xmap.window : e.xconfigure.window; ev = "map"; }
    else if (e.type == UnmapNotify && e.xunmap.event == root) {
      w = e.xunmap.window;
      ev = "unmap";
      if (take_unseen(w)) continue;  /* never in sight */
    }
    else if (e.type == DestroyNotify && e.xdestroywindow.event == root) {
      w = e.xdestroywindow.window;
      ev = "destroy";
      take_unseen(w);
    }
    else continue;
    printf("{\"ev\":\"%s\",\"t\":%.3f,\"id\":%lu", ev, t, w);
    if (e.type != DestroyNotify) describe(d, w);
    printf("}\n");
    fflush(stdout);
  }
}

static int frames(Display *d, int argc, char **argv) {
  double span = atof(argv[0]);
  int other = argv[1][0] == '!', want_w = 0, want_h = 0, n = argc - 2;
  if (sscanf(argv[1] + other, "%dx%d", &want_w, &want_h) != 2 || n < 1 || n > 16) return 2;
  int px[16], py[16];
  long last[16];
  for (int i = 0; i < n; ++i) {
    if (sscanf(argv[2 + i], "%d,%d", &px[i], &py[i]) != 2) return 2;
    last[i] = -1;
  }
  Window root = DefaultRootWindow(d);
  Visual *visual = DefaultVisual(d, DefaultScreen(d));
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  Window w = 0;
  while (!w) {
    XEvent e;
    XNextEvent(d, &e);
    if (!came_into_sight(d, &e, root)) continue;
    Window c = e.type == MapNotify ? e.xmap.window : e.xconfigure.window;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, c, &a) || a.override_redirect) continue;
    if ((a.width == want_w && a.height == want_h) == !other) w = c;
  }
  double start = now_ms();
  while (now_ms() - start < span) {
    XWindowAttributes a;
    Window child;
    int x, y;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) break;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    for (int i = 0; i < n; ++i) {
      XImage *img = XGetImage(d, root, x + px[i], y + py[i], 1, 1, AllPlanes, ZPixmap);
      if (!img) continue;
      unsigned long pixel = XGetPixel(img, 0, 0);
      XDestroyImage(img);
      if ((long)pixel == last[i]) continue;
      last[i] = (long)pixel;
      printf("%.1f %d,%d %u %u %u\n", now_ms() - start, px[i], py[i], channel(pixel, visual->red_mask),
             channel(pixel, visual->green_mask), channel(pixel, visual->blue_mask));
      fflush(stdout);
    }
    usleep(1000);
  }
  return 0;
}

static int close_window(Display *d, Window w) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = XInternAtom(d, "WM_DELETE_WINDOW", False);
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
  return 0;
}

static int cover(Display *d) {
  int s = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, s),
                                 DisplayHeight(d, s), 0, 0, WhitePixel(d, s));
  XStoreName(d, w, "cover");
  XSelectInput(d, w, ExposureMask);
  XMapRaised(d, w);
  XSync(d, False);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose) break;
  }
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  printf("%lu\n", w);
  fflush(stdout);
  for (;;) pause();
}

static int stack(Display *d) {
  Window root, parent, *children;
  unsigned int n;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 1;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        in_sight(d, a.x, a.y, a.width, a.height))
      printf("%lu\n", children[i]);
  }
  if (children) XFree(children);
  return 0;
}

int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xhelper: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  if (argc == 2 && !strcmp(argv[1], "watch")) return watch(d);
  if (argc == 3 && !strcmp(argv[1], "close")) return close_window(d, strtoul(argv[2], NULL, 0));
  if (argc == 2 && !strcmp(argv[1], "cover")) return cover(d);
  if (argc == 2 && !strcmp(argv[1], "stack")) return stack(d);
  if (argc >= 5 && !strcmp(argv[1], "frames")) return frames(d, argc - 2, argv + 2);
  fprintf(stderr, "usage: xhelper watch | frames MS SIZE X,Y... | close WID | cover | stack\n");
  return 2;
}
