/* Launches a program and watches the X screen from outside it, for the start-up benchmarks.
 *
 *   probe paint [options] -- CMD ARGS...
 *       Spawns CMD and prints, with milliseconds since just before the fork:
 *         pid PID
 *         map MS ID X Y W H      each top-level (non override-redirect) window coming into sight:
 *                                mapped on the screen, or moved onto it after a map off it
 *         unmap MS ID            each top-level window unmapped; the watched window's
 *                                unmapping ends its watch, painted or not
 *         paint MS R G B BLOCK   the screen pixel inside the watched window took the card colour;
 *                                BLOCK: the longest time the program's main loop left a
 *                                _NET_WM_PING to that window unanswered between its map and
 *                                the paint (GDK answers pings from its main loop, so a loop
 *                                blocked inside WebKit shows here)
 *         blocked MS LEN         a ping sent at MS came back only after LEN ms (50 or more), or
 *                                was still unanswered LEN ms later when the watch ended; pings
 *                                go on, one outstanding at a time, for as long as the watched
 *                                window is mapped
 *         splash-end MS BLOCK    the watched window unmapped (or the watch ended): the longest
 *                                block of the main loop over the window's whole life, a ping
 *                                still unanswered at its end counted up to then
 *         frame MS               (--frames) the X server reported drawing in the watched window
 *                                (DAMAGE, reported once per batch: each report is reset at once,
 *                                so a frame gives one line or a few close together)
 *         bar MS                 (--bar) the screen's row of W pixels at X,Y inside the watched
 *                                window changed (the splash's sliding bar: what the user sees move)
 *         seen MS R G B          (--site) the first other top-level window in sight (the main
 *                                window): the screen's pixel at X,Y inside it, at its first look
 *                                after it came into sight and at each change until the site shows
 *         site MS R G B          (--site) that pixel came within 16 of the site's colour R,G,B
 *         gone MS                after "quit" or end of standard input: CMD's process group
 *                                was killed and every descendant reaped
 *       Options: --size WxH (the window to watch, 420x300), --at X,Y (pixel inside it, 24,150),
 *                --rgb R,G,B (10,37,33), --tol T (per channel, 12); --away R,G,B: the paint is
 *                instead the first colour more than T away on some channel from both black and
 *                R,G,B (a colour the window shows before its page, such as its backdrop);
 *                --frames; --bar X,Y,W; --site X,Y,R,G,B.
 *   probe repeat N -- CMD ARGS...
 *       Runs CMD N times one after another; prints "MS CODE" per run (exec to exit).
 *
 * Pixels are read from the root window, i.e. what the screen shows: under Xvfb without a
 * compositor windows draw straight into the frame buffer, so this is the first paint as a
 * user would see it, for any program alike. The screen is looked at every millisecond while
 * anything is watched. The probe becomes a child subreaper so that the web and network
 * processes, orphaned when the UI process dies, are reaped here and the next run starts on a
 * quiet machine.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../../tests/e2e/harness/x_sight.h"

static double t0;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static double since(void) { return now_ms() - t0; }

/* Every line goes out at once: the caller reads them as they come. */
__attribute__((format(printf, 1, 2))) static void out(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprintf(format, ap);
  va_end(ap);
  fflush(stdout);
}

/* One ping at a time to the watched window; GDK sends it back to the root window. */
static Atom wm_protocols, net_wm_ping;
static long ping_serial;
static double ping_sent = -1, last_ping = -1, longest_block;

static void send_ping(Display *d, Window w) {
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = wm_protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)net_wm_ping;
  ev.xclient.data.l[1] = ++ping_serial;
  ev.xclient.data.l[2] = (long)w;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
  ping_sent = last_ping = since();
}

static int is_answer(XEvent *e) {
  return e->type == ClientMessage && e->xclient.message_type == wm_protocols &&
         (Atom)e->xclient.data.l[0] == net_wm_ping && e->xclient.data.l[1] == ping_serial && ping_sent >= 0;
}

static double block_so_far(void) {
  double open = ping_sent >= 0 ? since() - ping_sent : 0;
  return open > longest_block ? open : longest_block;
}

/* The watched window has gone: a ping still unanswered counts as a block until now. */
static void end_watch(void) {
  if (ping_sent >= 0 && since() - ping_sent >= 50) out("blocked %.3f %.1f\n", ping_sent, since() - ping_sent);
  out("splash-end %.3f %.1f\n", since(), block_so_far());
  ping_sent = -1;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

static pid_t spawn(char **argv) {
  t0 = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  /* one group, so that quitting takes the web processes too */
    execvp(argv[0], argv);
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

/* Kills the group, and any orphan that left it and came to us, until nothing is left. */
static void reap_all(pid_t group) {
  for (;;) {
    kill(-group, SIGKILL);
    DIR *proc = opendir("/proc");
    struct dirent *entry;
    while (proc && (entry = readdir(proc))) {
      char path[288], buf[512];
      snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
      FILE *f = fopen(path, "r");
      if (!f) continue;
      size_t len = fread(buf, 1, sizeof buf - 1, f);
      fclose(f);
      buf[len] = 0;
      char *close_paren = strrchr(buf, ')');
      int ppid;
      if (close_paren && sscanf(close_paren + 2, "%*c %d", &ppid) == 1 && ppid == getpid())
        kill(atoi(entry->d_name), SIGKILL);
    }
    if (proc) closedir(proc);
    pid_t r;
    while ((r = waitpid(-1, NULL, WNOHANG)) > 0) {
    }
    if (r < 0 && errno == ECHILD) return;
    usleep(10000);
  }
}

static Visual *visual;

static void rgb_of(unsigned long p, int c[3]) {
  c[0] = (int)channel(p, visual->red_mask);
  c[1] = (int)channel(p, visual->green_mask);
  c[2] = (int)channel(p, visual->blue_mask);
}

static int within(const int c[3], const int rgb[3], int tol) {
  return abs(c[0] - rgb[0]) <= tol && abs(c[1] - rgb[1]) <= tol && abs(c[2] - rgb[2]) <= tol;
}

/* The screen's pixel at x, y as r, g, b; 0 when it cannot be read. */
static int screen_pixel(Display *d, Window root, int x, int y, unsigned long *p) {
  XImage *img = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  *p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  return 1;
}

/* A row of the screen, hashed: enough to tell whether it changed. */
static int screen_row(Display *d, Window root, int x, int y, int w, unsigned long *hash) {
  XImage *img = XGetImage(d, root, x, y, (unsigned)w, 1, AllPlanes, ZPixmap);
  if (!img) return 0;
  unsigned long h = 1469598103934665603UL;
  for (int i = 0; i < w; ++i) h = (h ^ XGetPixel(img, i, 0)) * 1099511628211UL;
  XDestroyImage(img);
  *hash = h;
  return 1;
}

static int paint(int argc, char **argv) {
  int want_w = 420, want_h = 300, at_x = 24, at_y = 150, rgb[3] = {10, 37, 33}, tol = 12, away = 0;
  int frames = 0, bar = 0, bar_x = 0, bar_y = 0, bar_w = 0, site = 0, site_x = 0, site_y = 0, site_rgb[3] = {0};
  int i = 0;
  for (; i < argc && strcmp(argv[i], "--"); ++i) {
    if (!strcmp(argv[i], "--frames")) {
      frames = 1;
      continue;
    }
    if (i + 1 >= argc) return 2;
    if (!strcmp(argv[i], "--size")) sscanf(argv[++i], "%dx%d", &want_w, &want_h);
    else if (!strcmp(argv[i], "--at")) sscanf(argv[++i], "%d,%d", &at_x, &at_y);
    else if (!strcmp(argv[i], "--rgb")) sscanf(argv[++i], "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]);
    else if (!strcmp(argv[i], "--tol")) tol = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--away")) away = sscanf(argv[++i], "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3;
    else if (!strcmp(argv[i], "--bar")) bar = sscanf(argv[++i], "%d,%d,%d", &bar_x, &bar_y, &bar_w) == 3 && bar_w > 0;
    else if (!strcmp(argv[i], "--site"))
      site = sscanf(argv[++i], "%d,%d,%d,%d,%d", &site_x, &site_y, &site_rgb[0], &site_rgb[1], &site_rgb[2]) == 5;
    else return 2;
  }
  if (i + 1 >= argc) return 2;
  char **cmd = argv + i + 1;

  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "probe: cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  visual = DefaultVisual(d, DefaultScreen(d));
  XSelectInput(d, root, SubstructureNotifyMask);
  wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  net_wm_ping = XInternAtom(d, "_NET_WM_PING", False);
  int damage_event = 0, damage_error = 0;
  if (frames && !XDamageQueryExtension(d, &damage_event, &damage_error)) {
    fprintf(stderr, "probe: the X server has no DAMAGE extension\n");
    return 2;
  }
  XSync(d, False);

  pid_t pid = spawn(cmd);
  if (pid < 0) return 2;
  out("pid %d\n", pid);

  /* The watched window (the splash): its paint, pings, frames and bar from its map to its unmap. */
  int watching = 0, painted = 0, px = 0, py = 0, exited = 0, bx = 0, by = 0;
  unsigned long bar_last = 0;
  int bar_known = 0;
  Window watched = 0;
  Damage damage = 0;
  /* The main window: its pixel at the site's point from its coming into sight to the site. */
  Window main_window = 0;
  int main_watching = 0, mx = 0, my = 0;
  long main_last = -1;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (is_answer(&e)) {
        if (since() - ping_sent >= 50) out("blocked %.3f %.1f\n", ping_sent, since() - ping_sent);
        longest_block = block_so_far();
        ping_sent = -1;
        continue;
      }
      if (frames && e.type == damage_event + XDamageNotify) {
        XDamageNotifyEvent *n = (XDamageNotifyEvent *)&e;
        if (watching && n->drawable == watched) out("frame %.3f\n", since());
        XDamageSubtract(d, n->damage, None, None);
        continue;
      }
      if (e.type == UnmapNotify && e.xunmap.event == root) {
        double t = since();
        out("unmap %.3f %lu\n", t, e.xunmap.window);
        if (e.xunmap.window == watched && watching) {
          watching = 0;
          end_watch();
        }
        if (e.xunmap.window == main_window) main_watching = 0;
        continue;
      }
      if (!came_into_sight(d, &e, root)) continue;
      Window w = e.type == MapNotify ? e.xmap.window : e.xconfigure.window;
      double t = since();
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) continue;
      out("map %.3f %lu %d %d %d %d\n", t, w, a.x, a.y, a.width, a.height);
      if (!watched && a.width == want_w && a.height == want_h) {
        watching = 1;
        watched = w;
        px = a.x + at_x;
        py = a.y + at_y;
        bx = a.x + bar_x;
        by = a.y + bar_y;
        if (frames) damage = XDamageCreate(d, w, XDamageReportNonEmpty);
      } else if (site && !main_window && (a.width != want_w || a.height != want_h)) {
        main_window = w;
        main_watching = 1;
        mx = a.x + site_x;
        my = a.y + site_y;
      }
    }
    if (main_watching) {
      unsigned long p;
      if (screen_pixel(d, root, mx, my, &p) && (long)p != main_last) {
        int c[3];
        rgb_of(p, c);
        double t = since();
        main_last = (long)p;
        out("seen %.3f %d %d %d\n", t, c[0], c[1], c[2]);
        if (within(c, site_rgb, 16)) {
          out("site %.3f %d %d %d\n", t, c[0], c[1], c[2]);
          main_watching = 0;
        }
      }
    }
    if (watching && !painted) {
      unsigned long p;
      if (screen_pixel(d, root, px, py, &p)) {
        int c[3];
        rgb_of(p, c);
        int near = within(c, rgb, tol);
        int dark = c[0] <= tol && c[1] <= tol && c[2] <= tol;
        if (away ? !near && !dark : near) {
          painted = 1;
          out("paint %.3f %d %d %d %.1f\n", since(), c[0], c[1], c[2], block_so_far());
        }
      }
    }
    if (watching && bar) {
      unsigned long h;
      if (screen_row(d, root, bx, by, bar_w, &h)) {
        if (bar_known && h != bar_last) out("bar %.3f\n", since());
        bar_last = h;
        bar_known = 1;
      }
    }
    /* While the window lives, a new ping every 10 ms once the last one has come back. */
    if (watching && ping_sent < 0 && since() - last_ping >= 10) send_ping(d, watched);
    struct pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    /* While anything is watched, look every millisecond; after that only events and stdin matter. */
    int n = poll(fds, 2, watching || main_watching ? 1 : 50);
    if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      char line[64];
      if (!fgets(line, sizeof line, stdin) || !strncmp(line, "quit", 4)) break;
    }
    int status;
    /* An early end is reported; the caller still says when to quit. */
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = 1;
      out("exited %.3f %d\n", since(), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  }
  if (watching) end_watch();
  if (damage) XDamageDestroy(d, damage);
  reap_all(pid);
  out("gone %.3f\n", since());
  XCloseDisplay(d);
  return 0;
}

static int repeat(int argc, char **argv) {
  if (argc < 3 || strcmp(argv[1], "--")) return 2;
  int n = atoi(argv[0]);
  for (int k = 0; k < n; ++k) {
    pid_t pid = spawn(argv + 2);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    printf("%.3f %d\n", since(), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    fflush(stdout);
  }
  return 0;
}

int main(int argc, char **argv) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (argc >= 2 && !strcmp(argv[1], "paint")) return paint(argc - 2, argv + 2);
  if (argc >= 3 && !strcmp(argv[1], "repeat")) return repeat(argc - 2, argv + 2);
  fprintf(stderr, "usage: probe paint [--size WxH] [--at X,Y] [--rgb R,G,B | --away R,G,B] [--tol T] [--frames]\n"
                  "                   [--bar X,Y,W] [--site X,Y,R,G,B] -- CMD...\n"
                  "       probe repeat N -- CMD...\n");
  return 2;
}
