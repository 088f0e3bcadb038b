/* What the end-to-end harness's X helper and the start-up benchmark's probe both need: when a
 * top-level window comes into sight, and a pixel's colour. A window mapped wholly off the screen
 * (as the program maps a window that paints before it is shown) is not in sight until it first
 * moves onto the screen. Header-only: each is one C file built on its own. Needs Xlib.h. */
#ifndef VELKOR_X_SIGHT_H
#define VELKOR_X_SIGHT_H

/* Whether a window lies at least partly on the screen. */
static int in_sight(Display *d, int x, int y, int w, int h) {
  int s = DefaultScreen(d);
  return x + w > 0 && y + h > 0 && x < DisplayWidth(d, s) && y < DisplayHeight(d, s);
}

/* Windows mapped off the screen, to report when they come into sight. */
static Window unseen[256];
static int unseen_count;

static int take_unseen(Window w) {
  for (int i = 0; i < unseen_count; ++i)
    if (unseen[i] == w) {
      unseen[i] = unseen[--unseen_count];
      return 1;
    }
  return 0;
}

/* A map or configure event as the tests see it: 1 when the window came into sight now. */
static int came_into_sight(Display *d, XEvent *e, Window root) {
  if (e->type == MapNotify && e->xmap.event == root) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, e->xmap.window, &a)) return 0;
    if (in_sight(d, a.x, a.y, a.width, a.height)) return 1;
    if (unseen_count < 256) unseen[unseen_count++] = e->xmap.window;
    return 0;
  }
  if (e->type == ConfigureNotify && e->xconfigure.event == root) {
    XConfigureEvent *c = &e->xconfigure;
    XWindowAttributes a;
    if (!in_sight(d, c->x, c->y, c->width, c->height)) return 0;
    /* Moved while unmapped (taken off the screen's edge to be mapped anew): its map tells. */
    if (!XGetWindowAttributes(d, c->window, &a) || a.map_state != IsViewable) return 0;
    return take_unseen(c->window);
  }
  return 0;
}

static unsigned channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return (unsigned)(((pixel >> shift) & mask) * 255 / mask);
}

#endif
