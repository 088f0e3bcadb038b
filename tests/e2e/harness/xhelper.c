/* What the end-to-end tests need from X that xdotool and xprop do not give:
 *
 *   xhelper watch        one JSON line per map, unmap or destroy of a top-level window,
 *                        stamped with CLOCK_MONOTONIC so the tests can time the hand-over
 *                        exactly instead of polling. A window mapped wholly off the screen
 *                        is not in sight: its "map" is when it first moves onto the screen.
 *                        Under a window manager the top-level window is the manager's frame:
 *                        the line names the program's window inside it ("id", its place and
 *                        size without the frame) and the frame ("frame"). Its opacity aside:
 *                        what a compositing manager shows of it, sight tells
 *   xhelper sight MS SPEC...
 *                        for MS ms, the windows in sight and the screen's colours at points
 *                        inside them, as fast as it goes: a JSON line each time any of it
 *                        changes (see sight() below)
 *   xhelper shot FILE    writes the screen to FILE as a binary PPM with one plain read of it:
 *                        unlike ImageMagick's import, it does not grab the server, which would
 *                        stall every other client (the program, the window manager, sight)
 *   xhelper backdrop RRGGBB
 *                        paints the screen's background one colour, also under a compositing
 *                        manager (which draws the root's picture that _XROOTPMAP_ID names)
 *   xhelper world wm|cm MS
 *                        waits up to MS ms for a window manager (cm: a compositing manager)
 *                        to have taken the screen; exit status 1 when none did
 *   xhelper close WID    ask a window to close the way a window manager does
 *                        (WM_DELETE_WINDOW); xdotool can only destroy it
 *   xhelper cover        map a plain window over the whole screen, take the focus, print its id
 *                        and stay until killed, so a test can see another window come forward
 *   xhelper stack        the mapped top-level windows in sight, bottom to top, one id a line
 *                        (under a window manager, the program's windows inside the frames)
 *
 * Built by the harness with `cc xhelper.c -lX11`.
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

static int has_prop(Display *d, Window w, const char *name) {
  Atom actual;
  int format;
  unsigned long n, after;
  unsigned char *data = NULL;
  int found = XGetWindowProperty(d, w, XInternAtom(d, name, True), 0, 0, False, AnyPropertyType, &actual,
                                 &format, &n, &after, &data) == Success && actual != None;
  if (data) XFree(data);
  return found;
}

/* The program's window in a top-level window: the window itself without a window manager, else
 * the one inside the manager's frame that carries WM_STATE (set by the manager) or _NET_WM_PID
 * (set by the toolkit). The top-level window itself when there is none. */
static Window client_of(Display *d, Window top) {
  Window queue[64];
  int head = 0, tail = 0;
  queue[tail++] = top;
  while (head < tail) {
    Window w = queue[head++], root, parent, *children = NULL;
    unsigned int n;
    if (has_prop(d, w, "WM_STATE") || has_prop(d, w, "_NET_WM_PID")) return w;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) continue;
    for (unsigned int i = 0; i < n && tail < 64; ++i) queue[tail++] = children[i];
    if (children) XFree(children);
  }
  return top;
}

/* Frames the watcher saw come into sight, and the program's windows inside them, so that the
 * frame's unmap or destroy names the window the tests know. */
static Window frame_of[256], client_in[256];
static int framed_count;

static Window remember_client(Display *d, Window frame) {
  Window c = client_of(d, frame);
  for (int i = 0; i < framed_count; ++i)
    if (frame_of[i] == frame) {
      client_in[i] = c;
      return c;
    }
  if (framed_count < 256) {
    frame_of[framed_count] = frame;
    client_in[framed_count++] = c;
  }
  return c;
}

static Window known_client(Window frame, int forget) {
  for (int i = 0; i < framed_count; ++i)
    if (frame_of[i] == frame) {
      Window c = client_in[i];
      if (forget) {
        frame_of[i] = frame_of[--framed_count];
        client_in[i] = client_in[framed_count];
      }
      return c;
    }
  return frame;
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
  Window child;
  int x, y;
  if (XGetWindowAttributes(d, w, &a)) {
    /* Where the window's own area lies on the screen: inside a frame, not at its x, y. */
    if (!XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child)) x = a.x, y = a.y;
    printf(",\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"override_redirect\":%s", x, y, a.width, a.height,
           a.override_redirect ? "true" : "false");
  }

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
    Window top, w;
    const char *ev;
    if (came_into_sight(d, &e, root)) {
      top = e.type == MapNotify ? e.xmap.window : e.xconfigure.window;
      w = remember_client(d, top);
      ev = "map";
    } else if (e.type == UnmapNotify && e.xunmap.event == root) {
      top = e.xunmap.window;
      w = known_client(top, 0);
      ev = "unmap";
      if (take_unseen(top)) continue;  /* never in sight */
    } else if (e.type == DestroyNotify && e.xdestroywindow.event == root) {
      top = e.xdestroywindow.window;
      w = known_client(top, 1);
      ev = "destroy";
      take_unseen(top);
    } else {
      continue;
    }
    printf("{\"ev\":\"%s\",\"t\":%.3f,\"id\":%lu,\"frame\":%lu", ev, t, w, top);
    /* A destroyed window, or the program's window gone from a frame that is going, has nothing to say. */
    if (e.type != DestroyNotify && (w == top || e.type == MapNotify || e.type == ConfigureNotify)) describe(d, w);
    printf("}\n");
    fflush(stdout);
  }
}

/* sight MS SPEC...: each SPEC is "WxH:FX,DX,FY,DY[;FX,DX,FY,DY...]" (W or H "*": any), the points
 * to look at inside a window of that size, each at FX * width + DX, FY * height + DY from its
 * top-left corner (so that a point may keep to the right, the bottom or the centre); the first
 * SPEC that fits a window is its. Every tick (about every 2 ms, plus the reads: a few ms in all
 * on Xvfb) it reads the stacking order, the place, size and opacity of every mapped top-level
 * window and the screen's colours at its points, and prints one JSON line when any of that
 * changed since the tick before:
 *   {"t":MS,"prev":MS,"windows":[{"id":..,"frame":..,"pid":..,"x":..,"y":..,"w":..,"h":..,
 *    "fx":..,"fy":..,"fw":..,"fh":..,"opacity":..,"colours":[[R,G,B],..]},..]}
 * bottom to top; t is this tick's time, prev the tick before's, so what a line shows lasted at
 * least from its t to the next line's prev. x, y, w, h are the program's window's own area on
 * the screen, fx.. its frame's (the same without a window manager); opacity is
 * _NET_WM_WINDOW_OPACITY as a fraction, -1 when unset; "decor", where the frame has a title bar
 * above the window, is the screen's colour in the middle of it. The windows are read before and after
 * the colours; a tick whose windows changed meanwhile is not printed (the next one is). */
#define SIGHT_MAX_SPECS 8
#define SIGHT_MAX_POINTS 8
#define SIGHT_MAX_WINDOWS 32

struct spec {
  int w, h, n;  /* w, h: 0 for any */
  double fx[SIGHT_MAX_POINTS], dx[SIGHT_MAX_POINTS], fy[SIGHT_MAX_POINTS], dy[SIGHT_MAX_POINTS];
};

struct seen {
  Window id, frame;
  long pid;
  int x, y, w, h, fx, fy, fw, fh, n, has_decor;
  double opacity;
  unsigned colours[SIGHT_MAX_POINTS][3], decor[3];
};

static int parse_spec(const char *text, struct spec *s) {
  char w[16], h[16];
  const char *colon = strchr(text, ':');
  if (!colon || sscanf(text, "%15[^x]x%15[^:]", w, h) != 2) return 0;
  s->w = strcmp(w, "*") ? atoi(w) : 0;
  s->h = strcmp(h, "*") ? atoi(h) : 0;
  s->n = 0;
  for (const char *p = colon + 1; *p && s->n < SIGHT_MAX_POINTS;) {
    int used = 0;
    if (sscanf(p, "%lf,%lf,%lf,%lf%n", &s->fx[s->n], &s->dx[s->n], &s->fy[s->n], &s->dy[s->n], &used) != 4)
      return 0;
    ++s->n;
    p += used;
    if (*p == ';') ++p;
  }
  return s->n > 0;
}

static double opacity_of(Display *d, Window w) {
  unsigned long n;
  unsigned char *v = get_prop(d, w, "_NET_WM_WINDOW_OPACITY", XA_CARDINAL, &n);
  double o = v && n ? (double)(*(unsigned long *)v & 0xffffffffUL) / 0xffffffffUL : -1;
  if (v) XFree(v);
  return o;
}

/* The mapped top-level windows, bottom to top, without their colours. */
static int read_windows(Display *d, struct seen *out) {
  Window root, parent, *children;
  unsigned int n;
  int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && count < SIGHT_MAX_WINDOWS; ++i) {
    XWindowAttributes a, ca;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
    Window c = client_of(d, children[i]), child;
    struct seen *s = &out[count];
    memset(s, 0, sizeof *s);
    s->id = c;
    s->frame = children[i];
    s->fx = a.x, s->fy = a.y, s->fw = a.width, s->fh = a.height;
    if (!XGetWindowAttributes(d, c, &ca) || !XTranslateCoordinates(d, c, root, 0, 0, &s->x, &s->y, &child))
      continue;
    s->w = ca.width, s->h = ca.height;
    unsigned long pn;
    unsigned char *pid = get_prop(d, c, "_NET_WM_PID", XA_CARDINAL, &pn);
    s->pid = pid && pn ? (long)*(unsigned long *)pid : -1;
    if (pid) XFree(pid);
    /* A window manager copies the program's opacity to its frame, where compositors read it. */
    s->opacity = opacity_of(d, children[i]);
    if (s->opacity < 0 && c != children[i]) s->opacity = opacity_of(d, c);
    ++count;
  }
  if (children) XFree(children);
  return count;
}

static int same_windows(const struct seen *a, int na, const struct seen *b, int nb) {
  if (na != nb) return 0;
  for (int i = 0; i < na; ++i)
    if (a[i].id != b[i].id || a[i].frame != b[i].frame || a[i].x != b[i].x || a[i].y != b[i].y ||
        a[i].w != b[i].w || a[i].h != b[i].h || a[i].fx != b[i].fx || a[i].fy != b[i].fy ||
        a[i].fw != b[i].fw || a[i].fh != b[i].fh || a[i].opacity != b[i].opacity || a[i].pid != b[i].pid)
      return 0;
  return 1;
}

static void colour_at(Display *d, Visual *visual, int x, int y, unsigned *c) {
  c[0] = c[1] = c[2] = 0;
  int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  if (x < 0 || y < 0 || x >= sw || y >= sh) return;
  XImage *img = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return;
  unsigned long pixel = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  c[0] = channel(pixel, visual->red_mask), c[1] = channel(pixel, visual->green_mask);
  c[2] = channel(pixel, visual->blue_mask);
}

static int sight(Display *d, int argc, char **argv) {
  double span = atof(argv[0]);
  struct spec specs[SIGHT_MAX_SPECS];
  int nspecs = argc - 1;
  if (nspecs < 1 || nspecs > SIGHT_MAX_SPECS) return 2;
  for (int i = 0; i < nspecs; ++i)
    if (!parse_spec(argv[1 + i], &specs[i])) return 2;
  Visual *visual = DefaultVisual(d, DefaultScreen(d));
  static struct seen last[SIGHT_MAX_WINDOWS], now[SIGHT_MAX_WINDOWS], again[SIGHT_MAX_WINDOWS];
  int nlast = -1;
  double start = now_ms(), prev = start;
  printf("ready\n");
  fflush(stdout);
  while (now_ms() - start < span) {
    double t = now_ms();
    int n = read_windows(d, now);
    for (int i = 0; i < n; ++i) {
      const struct spec *s = NULL;
      for (int k = 0; k < nspecs && !s; ++k)
        if ((!specs[k].w || specs[k].w == now[i].w) && (!specs[k].h || specs[k].h == now[i].h)) s = &specs[k];
      for (int p = 0; s && p < s->n; ++p)
        colour_at(d, visual, now[i].x + (int)(s->fx[p] * now[i].w + s->dx[p]),
                  now[i].y + (int)(s->fy[p] * now[i].h + s->dy[p]), now[i].colours[now[i].n++]);
      now[i].has_decor = now[i].fy < now[i].y;
      if (now[i].has_decor) colour_at(d, visual, now[i].fx + now[i].fw / 2, (now[i].fy + now[i].y) / 2, now[i].decor);
    }
    int nagain = read_windows(d, again);
    int changed = nlast != n || !same_windows(now, n, last, nlast);
    for (int i = 0; !changed && i < n; ++i)
      changed = now[i].n != last[i].n || memcmp(now[i].colours, last[i].colours, sizeof now[i].colours) ||
                memcmp(now[i].decor, last[i].decor, sizeof now[i].decor);
    if (changed && same_windows(now, n, again, nagain)) {
      printf("{\"t\":%.1f,\"prev\":%.1f,\"windows\":[", t, prev);
      for (int i = 0; i < n; ++i) {
        const struct seen *s = &now[i];
        printf("%s{\"id\":%lu,\"frame\":%lu,\"pid\":%ld,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fx\":%d,\"fy\":%d,"
               "\"fw\":%d,\"fh\":%d,\"opacity\":%.3f,\"colours\":[", i ? "," : "", s->id, s->frame, s->pid, s->x,
               s->y, s->w, s->h, s->fx, s->fy, s->fw, s->fh, s->opacity);
        for (int p = 0; p < s->n; ++p)
          printf("%s[%u,%u,%u]", p ? "," : "", s->colours[p][0], s->colours[p][1], s->colours[p][2]);
        if (s->has_decor) printf("],\"decor\":[%u,%u,%u]}", s->decor[0], s->decor[1], s->decor[2]);
        else printf("]}");
      }
      printf("]}\n");
      fflush(stdout);
      memcpy(last, now, sizeof last);
      nlast = n;
    }
    prev = t;
    usleep(2000);
  }
  return 0;
}

static int backdrop(Display *d, const char *rgb) {
  unsigned long v = strtoul(rgb, NULL, 16);
  int s = DefaultScreen(d);
  Window root = RootWindow(d, s);
  XColor c = {.red = (unsigned short)(((v >> 16) & 255) * 257), .green = (unsigned short)(((v >> 8) & 255) * 257),
              .blue = (unsigned short)((v & 255) * 257), .flags = DoRed | DoGreen | DoBlue};
  if (!XAllocColor(d, DefaultColormap(d, s), &c)) return 1;
  /* The picture outlives this client, as xsetroot's does: compositors tile it from the property. */
  XSetCloseDownMode(d, RetainPermanent);
  Pixmap p = XCreatePixmap(d, root, 1, 1, (unsigned)DefaultDepth(d, s));
  GC gc = XCreateGC(d, p, 0, NULL);
  XSetForeground(d, gc, c.pixel);
  XFillRectangle(d, p, gc, 0, 0, 1, 1);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, p);
  XClearWindow(d, root);
  const char *props[] = {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID", "_XSETROOT_ID"};
  for (int i = 0; i < 3; ++i)
    XChangeProperty(d, root, XInternAtom(d, props[i], False), XA_PIXMAP, 32, PropModeReplace,
                    (unsigned char *)&p, 1);
  XSync(d, False);
  return 0;
}

/* A window manager says it runs through _NET_SUPPORTING_WM_CHECK; a compositing manager owns
 * the selection _NET_WM_CM_S<screen>. */
static int world(Display *d, const char *what, double limit) {
  double start = now_ms();
  char cm[32];
  snprintf(cm, sizeof cm, "_NET_WM_CM_S%d", DefaultScreen(d));
  for (;;) {
    int ready;
    if (!strcmp(what, "cm")) {
      ready = XGetSelectionOwner(d, XInternAtom(d, cm, False)) != None;
    } else {
      unsigned long n;
      unsigned char *check = get_prop(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &n);
      ready = check && n;
      if (check) XFree(check);
    }
    if (ready) return 0;
    if (now_ms() - start > limit) return 1;
    usleep(10000);
  }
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
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && !a.override_redirect &&
        in_sight(d, a.x, a.y, a.width, a.height))
      printf("%lu\n", client_of(d, children[i]));
  }
  if (children) XFree(children);
  return 0;
}

static int shot(Display *d, const char *file) {
  int s = DefaultScreen(d), w = DisplayWidth(d, s), h = DisplayHeight(d, s);
  Visual *visual = DefaultVisual(d, s);
  XImage *img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return 1;
  FILE *out = fopen(file, "wb");
  if (!out) {
    XDestroyImage(img);
    return 1;
  }
  fprintf(out, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned long pixel = XGetPixel(img, x, y);
      unsigned char rgb[3] = {(unsigned char)channel(pixel, visual->red_mask),
                              (unsigned char)channel(pixel, visual->green_mask),
                              (unsigned char)channel(pixel, visual->blue_mask)};
      fwrite(rgb, 1, 3, out);
    }
  XDestroyImage(img);
  return fclose(out) == 0 ? 0 : 1;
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
  if (argc >= 4 && !strcmp(argv[1], "sight")) return sight(d, argc - 2, argv + 2);
  if (argc == 3 && !strcmp(argv[1], "shot")) return shot(d, argv[2]);
  if (argc == 3 && !strcmp(argv[1], "backdrop")) return backdrop(d, argv[2]);
  if (argc == 4 && !strcmp(argv[1], "world")) return world(d, argv[2], atof(argv[3]));
  fprintf(stderr, "usage: xhelper watch | sight MS SPEC... | close WID | cover | stack | shot FILE | "
                  "backdrop RRGGBB | world wm|cm MS\n");
  return 2;
}
