#!/usr/bin/python3
"""Start-up, hand-over, single instance and exit of the real program."""
import time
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


def first_frames(velkor, artifacts):
    # From its first frame to its last the splash shows at least its card's colour, never
    # black; the main window's first frame in sight already shows the site's page.
    with session.Session(velkor, artifacts) as s:
        start_in_sight(s)


def first_frames_first_run_scaled(velkor, artifacts):
    # The same on a first run at twice the scale in WebKit's default mode: software GL compiles
    # its shaders as it draws, and the view's first frame comes hundreds of milliseconds after
    # its page's frames.
    first_run = {"GDK_SCALE": "2", "MESA_SHADER_CACHE_DISABLE": "true"}
    with session.Session(velkor, artifacts, webkit_mode="composited", program_env=first_run) as s:
        start_in_sight(s, scale=2)


# How long the screen is watched once the main window is in sight and the splash gone.
WATCH_AFTER_S = 1.0


def start_in_sight(s, scale=1, launch=None, site=True):
    """Launches the program (or calls launch(), which gives the first program) while watching the
    screen, waits through the hand-over and a second after it, and checks what the screen showed
    (cases.check_startup). Gives the program, the splash's and the main window's map events, and
    the sight; the main window's "in_sight" is when the screen first showed it (the sight's
    first sample with it in sight, which a map off the screen or at no opacity is not)."""
    watch = s.watch_sight(cases.startup_specs(scale))
    app = launch() if launch else s.launch()
    splash, main = start_to_main(s, app)
    ready = s.wait_beacon("/") if site else None  # before the load's end, which starts the paint wait
    time.sleep(WATCH_AFTER_S)
    sight = watch()
    first = sight.first(lambda sample: sight.window(sample, main["id"]) is not None)
    main["in_sight"] = sight.samples[first]["t"] if first is not None else None
    # On a machine so busy that the paint wait's limit may have come first, the window rightly shows.
    limit_possible = bool(ready) and (main["in_sight"] or main["t"]) - ready["t"] >= cases.PAINT_WAIT_LIMIT_MS
    cases.check_startup(sight, app, splash, main, cases.SITE_PAGE, limit_possible)
    return app, splash, main, sight


def main_window_after_handover(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        app, splash, main, _ = start_in_sight(s)
        s.screenshot("main-window")
        shown = main["in_sight"] or main["t"]
        after = shown - app.started
        check(after >= HANDOVER_MS, f"main window shown {after:.0f} ms after start")
        check(main["title"] == "Velkor", f"main window title {main['title']!r}")
        site = s.requests(lambda r: r["host"] == session.SERVICE_HOST and r["path"] == "/")
        # Only the site's load can hand over before the 10 s fallback, which counts from the end of
        # the update check; on a machine so busy that it came first, the window shows regardless.
        if after < FALLBACK_MS:
            check(site and site[0]["t"] < shown, "the main window was shown before it asked for the site")
        # Unseen it took no input; in sight it is a window like any other again, managed and
        # given the keyboard focus.
        s._poll(lambda: s.focused_window() == main["id"], 10, "the main window to take the focus")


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
    # A second launch during the splash, while the distant site still loads: the splash goes once
    # that load ends, not only at the fallback after the update check, and until the main window
    # is in sight with the site's page.
    with session.Session(velkor, artifacts, extensions=[SLOW_UPDATE_CHECK], page_delay_ms=4500) as s:
        def launch():
            first = s.launch(name="first")
            s.wait_map(first, timeout=60, what="the splash window")
            second = s.launch(name="second")
            check(second.wait(15) == 0, "the second launch failed")
            return first
        _, splash, _, _ = start_in_sight(s, launch=launch)
        gone = s.wait_unmapped(splash["id"])
        check_request = s.requests(lambda r: r["path"] == "/api/desktop/info")[0]
        fallback_earliest = check_request["t"] + UPDATE_CHECK_HOLD_MS + FALLBACK_MS
        check(gone["t"] < fallback_earliest,
              f"the splash closed {gone['t'] - fallback_earliest:.0f} ms after the fallback could, not after the load")


# Later than the 10 s fallback after the update check, which the stand-in answers at once.
LATE_SITE_MS = 15000


def late_site(velkor, artifacts):
    # A site slower than the fallback: the splash stays until the main window is in sight with
    # the site's page, with no empty screen and no empty window between them.
    with session.Session(velkor, artifacts, page_delay_ms=LATE_SITE_MS) as s:
        app, _, main, _ = start_in_sight(s)
        s.screenshot("main-window")
        site = s.requests(lambda r: r["host"] == session.SERVICE_HOST and r["path"] == "/")
        check(site and (main["in_sight"] or main["t"]) - site[0]["t"] >= LATE_SITE_MS,
              "the main window was in sight before the site answered")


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
        second_launch_before_late_site, late_site, exit_when_windows_gone, quiet_start)}))
