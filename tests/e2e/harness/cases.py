"""Runs one named test case in its own harness world:
`script VELKOR CASE [--artifacts DIR] [--webkit-mode plain|composited] [--world bare|wm|composite|wayland]`."""
import argparse
import sys
import traceback
from pathlib import Path

from . import session
from .sight import backdrop, near


def run(cases):
    p = argparse.ArgumentParser()
    p.add_argument("velkor")
    p.add_argument("case", choices=sorted(cases))
    p.add_argument("--artifacts", help="logs, window events and screenshots of the run")
    p.add_argument("--webkit-mode", choices=session.WEBKIT_MODES, default="plain",
                   help="how WebKit draws in the case's sessions: compositing off (plain) or its default")
    p.add_argument("--world", choices=session.WORLDS, default="bare",
                   help="the desktop the case's sessions run on (harness/worlds.py)")
    a = p.parse_args()
    session.default_webkit_mode = a.webkit_mode
    session.default_world = a.world
    velkor = Path(a.velkor)
    if not velkor.is_file():
        sys.exit(f"e2e: no program at {velkor}")
    session.enter_namespace()
    artifacts = Path(a.artifacts or f"e2e-artifacts/{a.case}")
    try:
        cases[a.case](str(velkor), artifacts)
    except AssertionError as e:
        traceback.print_exc()
        print(f"FAIL {a.case}: {e}\nartifacts: {artifacts.resolve()}", flush=True)
        return 1
    print(f"PASS {a.case}", flush=True)
    return 0


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def start_to_main(s, app):
    """Waits through the hand-over; returns the splash's and the main window's map events."""
    splash = s.wait_map(app, timeout=60, what="the splash window")
    main = s.wait_map(app, lambda e: e["id"] != splash["id"] and e.get("type") != DIALOG,
                      timeout=60, what="the main window")
    s.wait_unmapped(splash["id"], what="the splash to close after the hand-over")
    return splash, main


DIALOG = "_NET_WM_WINDOW_TYPE_DIALOG"


# ---- what the screen shows at start-up, in every world (sight.py) ------------------------------

# Points inside the splash card clear of its rounded corners, in logical pixels of its 420 x 300.
CARD_POINTS = [(24, 150), (210, 8), (396, 150), (210, 290)]
SPLASH_SIZE = (420, 300)
# A point on the test site's first tile in the main window (below its menu bar), and the tile's colour.
TILE_POINT = (60, 150)
# A point on the menu bar of the main and the update window, right of its menus: the toolkit draws it.
MENU_BAR_POINT = (1, -20, 0, 10)
TILE_COLOUR = (47, 111, 94)  # site.css .tile
# A main window whose view has not drawn 3 s after its load ended is shown as it is, so that a
# web process that never draws cannot keep it away.
PAINT_WAIT_LIMIT_MS = 3000


def on_tile(colour):
    return near(colour, TILE_COLOUR)


SITE_PAGE = ("the main window", "the site's page", on_tile)


def startup_specs(scale=1, main_points=((0, TILE_POINT[0], 0, TILE_POINT[1]),), more=()):
    """Where to look (Session.watch_sight): the splash's card points, `more` ((size, content points,
    other points) of other windows, such as the update window), and in any other window (the
    main window) main_points, where its page shows, and its menu bar."""
    def scaled(points):
        return [tuple(v * scale if i % 2 else v for i, v in enumerate(p)) for p in points]
    card = scaled((0, x, 0, y) for x, y in CARD_POINTS)
    return [((SPLASH_SIZE[0] * scale, SPLASH_SIZE[1] * scale), card), *more,
            ((None, None), scaled(main_points), scaled([MENU_BAR_POINT]))]


def check_startup(sight, app, splash, shown, page, limit_possible=False):
    """The screen over a start, from the splash (its map event) to the window that follows it
    (`shown`, its map event), whose `page` = (name, expected colour) must be what it is first
    seen with (`page`: the window's name, the page's name, and whether a colour is the page's).
    Fails the case with every fault found:
      the splash is never black;
      the window that follows is never seen without its page (unless the paint wait's limit
      may have shown it, on a machine so busy that it came first: limit_possible, where any
      colour of its own ends the gap below);
      it never appears in front of the splash (sight.Sight.not_in_front);
      between the splash and it, nothing of the program is on the screen for no longer than
      sight.ALLOWANCE_MS;
      no other window of the program is seen."""
    window, name, expected = page
    faults = sight.never_black(splash["id"], "the splash")
    if limit_possible:
        # Shown by the limit, the window may show anything of its own: the gap ends where it does.
        expected = lambda colour: not backdrop(colour)  # noqa: E731
    else:
        faults += sight.never_empty(shown["id"], window, expected, name)
    faults += sight.not_in_front(splash["id"], shown["id"], f"{window} was in front of the splash", expected)
    faults += sight.gap(app.pid, splash["id"], shown["id"], expected, f"between the splash and {window}")
    others = sorted({w["id"] for s in sight.samples for w in sight.visible(s)
                     if w["pid"] == app.pid and w["id"] not in (splash["id"], shown["id"]) and sight.present(s, w["id"])})
    if others:
        k = sight.first(lambda s: any(sight.present(s, wid) for wid in others))
        faults.append(f"other windows of the program were in sight: {others}, first {sight.describe(k)}")
    if not len(sight):
        faults.append("the sight watcher saw nothing")
    check(not faults, "\n".join(faults))
