#!/usr/bin/python3
"""Start-up, hand-over, single instance and exit of the real program."""
from pathlib import Path

from harness import cases, session
from harness.cases import check, start_to_main

HANDOVER_MS = 1600
FALLBACK_MS = 10000


def splash_window(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        app = s.launch()
        splash = s.wait_map(app, timeout=60, what="the splash window")
        s.wait_painted(splash["id"], timeout=1.5)
        s.screenshot("splash")
        check(splash["title"] == "Velkor", f"splash title {splash['title']!r}")
        check((splash["w"], splash["h"]) == (420, 300), f"splash size {splash['w']}x{splash['h']}")
        check(splash["undecorated"], "the splash window has decorations")


# Points inside the splash card clear of its rounded corners, and a point on the test site's
# first tile in the main window (below its menu bar): what the screen shows there frame by frame,
# in logical pixels.
CARD_POINTS = [(24, 150), (210, 8), (396, 150), (210, 290)]
TILE_POINT = (60, 150)
TILE_COLOUR = (47, 111, 94)  # site.css .tile
# A main window whose view has not drawn 3 s after its load ended is shown as it is, so that a
# web process that never draws cannot keep it away.
PAINT_WAIT_LIMIT_MS = 3000


def near(colour, expected, tolerance=16):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def black(colour):
    return max(colour) <= 8


def first_frames(velkor, artifacts):
    # From its first frame to its last the splash shows at least its card's colour, never
    # black; the main window's first frame in sight already shows the site's page.
    with session.Session(velkor, artifacts) as s:
        watch_first_frames(s)


def first_frames_first_run_scaled(velkor, artifacts):
    # The same on a first run at twice the scale in WebKit's default mode: software GL compiles
    # its shaders as it draws, and the view's first frame comes hundreds of milliseconds after
    # its page's frames.
    first_run = {"GDK_SCALE": "2", "MESA_SHADER_CACHE_DISABLE": "true"}
    with session.Session(velkor, artifacts, webkit_mode="composited", program_env=first_run) as s:
        watch_first_frames(s, scale=2)


def watch_first_frames(s, scale=1):
    splash_size = f"{420 * scale}x{300 * scale}"
    card_points = [(x * scale, y * scale) for x, y in CARD_POINTS]
    tile_point = (TILE_POINT[0] * scale, TILE_POINT[1] * scale)
    splash_frames = s.watch_frames(splash_size, card_points)
    main_frames = s.watch_frames("!" + splash_size, [tile_point], span_ms=1000)
    app = s.launch()
    _, main = start_to_main(s, app)
    ready = s.wait_beacon("/")  # before the load's end, which starts that wait
    card, tile = splash_frames(), main_frames()[tile_point]
    faults = []
    for point, seen in card.items():
        dark = [f for f in seen if black(f[1])]
        if not seen or dark:
            faults.append(f"the splash showed black at {point}: {dark} (every change there: {seen})")
    # On a machine so busy that the wait's limit may have come first, the window rightly shows.
    limit_possible = main["t"] - ready["t"] >= PAINT_WAIT_LIMIT_MS
    if (not tile or not near(tile[0][1], TILE_COLOUR)) and not limit_possible:
        faults.append(f"the main window's first frame in sight shows {tile[:1]} on the site's tile, not its "
                      f"page (every change there: {tile})")
    check(not faults, "\n".join(faults))


def main_window_after_handover(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        app = s.launch()
        splash, main = start_to_main(s, app)
        s.wait_beacon("/")
        s.screenshot("main-window")
        after = main["t"] - app.started
        check(after >= HANDOVER_MS, f"main window shown {after:.0f} ms after start")
        check(main["title"] == "Velkor", f"main window title {main['title']!r}")
        site = s.requests(lambda r: r["host"] == session.SERVICE_HOST and r["path"] == "/")
        # Only the site's load can hand over before the 10 s fallback, which counts from the end of
        # the update check; on a machine so busy that it came first, the window shows regardless.
        if after < FALLBACK_MS:
            check(site and site[0]["t"] < main["t"], "the main window was shown before it asked for the site")


def second_launch(velkor, artifacts):
    # A second launch's arguments are ignored, whatever they are.
    arguments = [(), ("--help",), ("https://www.tamsel.example/", "-x", "", "测试")]
    with session.Session(velkor, artifacts) as s:
        first = s.launch(name="first")
        _, main = start_to_main(s, first)
        for i, args in enumerate(arguments):
            cover = s.cover()
            check(s.stack()[-1] == cover and s.focused_window() == cover, "the cover window is not in front")
            mark = s.event_count()
            second = s.launch(*args, name=f"second-{i}")
            code = second.wait(15)
            check(code == 0, f"second launch {args} ended with code {code}")
            new = s.maps(since=mark)
            check(not new, f"second launch {args} mapped windows: {new}")
            s._poll(lambda: s.stack()[-1] == main["id"], 10, f"the main window to come forward {args}")
            check(s.focused_window() == main["id"], f"the main window has no focus after {args}")
            check(first.running(), "the first instance ended")


SLOW_UPDATE_CHECK = Path(__file__).resolve().parent / "slow_update_check_stub.py"
UPDATE_CHECK_HOLD_MS = 7000  # slow_update_check_stub.HOLD_SECONDS


def second_launch_before_late_site(velkor, artifacts):
    # A second launch shows the main window while its distant site still loads; the splash,
    # kept above it, goes once that load ends, not only at the fallback after the update check.
    with session.Session(velkor, artifacts, extensions=[SLOW_UPDATE_CHECK], page_delay_ms=4500) as s:
        first = s.launch(name="first")
        splash = s.wait_map(first, timeout=60, what="the splash window")
        second = s.launch(name="second")
        check(second.wait(15) == 0, "the second launch failed")
        s.wait_map(first, lambda e: e["id"] != splash["id"], timeout=30, what="the main window")
        s.wait_beacon("/")
        gone = s.wait_unmapped(splash["id"], timeout=60, what="the splash to close")
        check_request = s.requests(lambda r: r["path"] == "/api/desktop/info")[0]
        fallback_earliest = check_request["t"] + UPDATE_CHECK_HOLD_MS + FALLBACK_MS
        check(gone["t"] < fallback_earliest,
              f"the splash closed {gone['t'] - fallback_earliest:.0f} ms after the fallback could, not after the load")


def exit_when_windows_gone(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        s.write_settings({"skipCloseConfirm": True})
        app = s.launch()
        _, main = start_to_main(s, app)
        s.close_window(main["id"])
        code = app.wait(15)
        check(code == 0, f"exit code {code}")


def quiet_start(velkor, artifacts):
    # A normal run, from start through the hand-over to its end, says nothing on its
    # standard output or error: no toolkit warning, no message of its own.
    with session.Session(velkor, artifacts) as s:
        s.write_settings({"skipCloseConfirm": True})
        app = s.launch(name="quiet")
        _, main = start_to_main(s, app)
        s.wait_beacon("/")
        s.close_window(main["id"])
        code = app.wait(15)
        check(code == 0, f"exit code {code}")
        said = (s.artifacts / "quiet.log").read_text(errors="replace")
        check(said == "", f"the program wrote:\n{said}")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        splash_window, first_frames, first_frames_first_run_scaled, main_window_after_handover, second_launch,
        second_launch_before_late_site, exit_when_windows_gone, quiet_start)}))
