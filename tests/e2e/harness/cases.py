"""Runs one named test case in its own harness world:
`script VELKOR CASE [--artifacts DIR] [--webkit-mode plain|composited]`."""
import argparse
import sys
import traceback
from pathlib import Path

from . import session


def run(cases):
    p = argparse.ArgumentParser()
    p.add_argument("velkor")
    p.add_argument("case", choices=sorted(cases))
    p.add_argument("--artifacts", help="logs, window events and screenshots of the run")
    p.add_argument("--webkit-mode", choices=session.WEBKIT_MODES, default="plain",
                   help="how WebKit draws in the case's sessions: compositing off (plain) or its default")
    a = p.parse_args()
    session.default_webkit_mode = a.webkit_mode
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
