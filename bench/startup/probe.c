/* Launches a program and watches the X screen from outside it, for the start-up benchmarks.
 *
 *   probe paint [options] -- CMD ARGS...
 *       Spawns CMD and prints, with milliseconds since just before the fork:
 *         pid PID
 *         map MS ID X Y W H      each top-level (non override-redirect) window coming into sight:
 *                                mapped on the screen, or moved onto it after a map off it
 *         unmap MS ID            each top-level window unmapped; the watched window's
 *                                unmapping ends the watch, painted or not
 *         paint MS R G B BLOCK   the screen pixel inside the watched window took the card colour;
 *                                BLOCK: the longest time the program's main loop left a
 *                                _NET_WM_PING to that window unanswered between its map and
 *                                the paint (GDK answers pings from its main loop, so a loop
 *                                blocked inside WebKit shows here)
 *         blocked MS LEN         a ping sent at MS came back only after LEN ms (50 or more)
 *         gone MS                after "quit" or end of standard input: CMD's process group
 *                                was killed and every descendant reaped
 *       Options: --size WxH (the window to watch, 420x300), --at X,Y (pixel inside it, 24,150),
 *                --rgb R,G,B (10,37,33), --tol T (per channel, 12); --away R,G,B: the paint is
 *                instead the first colour more than T away on some channel from both black and
 *                R,G,B (a colour the window shows before its page, such as its backdrop).
 *   probe repeat N -- CMD ARGS...
 *       Runs CMD N times one after another; prints "MS CODE" per run (exec to exit).
 *
 * The pixel is read from the root window, i.e. what the screen shows: under Xvfb without a
 * compositor windows draw straight into the frame buffer, so this is the first paint as a
 * user would see it, for any program alike. The probe becomes a child subreaper so that the
 * web and network processes, orphaned when the UI process dies, are reaped here and the next
 * run starts on a quiet machine.
 */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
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

static int paint(int argc, char **argv) {
  int want_w = 420, want_h = 300, at_x = 24, at_y = 150, rgb[3] = {10, 37, 33}, tol = 12, away = 0;
  int i = 0;
  for (; i < argc && strcmp(argv[i], "--"); ++i) {
    if (i + 1 >= argc) return 2;
    if (!strcmp(argv[i], "--size")) sscanf(argv[++i], "%dx%d", &want_w, &want_h);
    else if (!strcmp(argv[i], "--at")) sscanf(argv[++i], "%d,%d", &at_x, &at_y);
    else if (!strcmp(argv[i], "--rgb")) sscanf(argv[++i], "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]);
    else if (!strcmp(argv[i], "--tol")) tol = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--away")) away = sscanf(argv[++i], "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) == 3;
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
  Visual *visual = DefaultVisual(d, DefaultScreen(d));
  XSelectInput(d, root, SubstructureNotifyMask);
  wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  net_wm_ping = XInternAtom(d, "_NET_WM_PING", False);
  XSync(d, False);

  pid_t pid = spawn(cmd);
  if (pid < 0) return 2;
  printf("pid %d\n", pid);
  fflush(stdout);

  int watching = 0, painted = 0, px = 0, py = 0, exited = 0;
  Window watched = 0;
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (is_answer(&e)) {
        if (since() - ping_sent >= 50) {
          printf("blocked %.3f %.1f\n", ping_sent, since() - ping_sent);
          fflush(stdout);
        }
        longest_block = block_so_far();
        ping_sent = -1;
        continue;
      }
      if (e.type == UnmapNotify && e.xunmap.event == root) {
        printf("unmap %.3f %lu\n", since(), e.xunmap.window);
        fflush(stdout);
        if (e.xunmap.window == watched) watching = 0;
        continue;
      }
      if (!came_into_sight(d, &e, root)) continue;
      Window w = e.type == MapNotify ? e.xmap.window : e.xconfigure.window;
      double t = since();
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, w, &a) || a.override_redirect) continue;
      printf("map %.3f %lu %d %d %d %d\n", t, w, a.x, a.y, a.width, a.height);
      fflush(stdout);
      if (!watched && a.width == want_w && a.height == want_h) {
        watching = 1;
        watched = w;
        px = a.x + at_x;
        py = a.y + at_y;
      }
    }
    if (watching && !painted) {
      XImage *img = XGetImage(d, root, px, py, 1, 1, AllPlanes, ZPixmap);
      if (img) {
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        int c[3] = {(int)channel(p, visual->red_mask), (int)channel(p, visual->green_mask),
                    (int)channel(p, visual->blue_mask)};
        int near = abs(c[0] - rgb[0]) <= tol && abs(c[1] - rgb[1]) <= tol && abs(c[2] - rgb[2]) <= tol;
        int dark = c[0] <= tol && c[1] <= tol && c[2] <= tol;
        if (away ? !near && !dark : near) {
          painted = 1;
          printf("paint %.3f %d %d %d %.1f\n", since(), c[0], c[1], c[2], block_so_far());
          fflush(stdout);
        }
      }
    }
    /* Until the paint, a new ping every 10 ms once the last one has come back. */
    if (watching && !painted && ping_sent < 0 && since() - last_ping >= 10) send_ping(d, watched);
    struct pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    /* Until the paint, look every millisecond; after it only events and stdin matter. */
    int n = poll(fds, 2, watching && !painted ? 1 : 50);
    if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
      char line[64];
      if (!fgets(line, sizeof line, stdin) || !strncmp(line, "quit", 4)) break;
    }
    int status;
    /* An early end is reported; the caller still says when to quit. */
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
      exited = 1;
      printf("exited %.3f %d\n", since(), WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      fflush(stdout);
    }
  }
  reap_all(pid);
  printf("gone %.3f\n", since());
  fflush(stdout);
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
  fprintf(stderr, "usage: probe paint [--size WxH] [--at X,Y] [--rgb R,G,B] [--tol T] -- CMD...\n"
                  "       probe repeat N -- CMD...\n");
  return 2;
}
