"""Entry points that use the harness outside the test cases.

  run.py demo --velkor BIN --screenshots DIR   the program against the local stand-ins: on the
                                               user's display when one works, else under Xvfb
                                               with screenshots of the splash and main window
  run.py shell [--velkor BIN] [--atspi] -- CMD  CMD inside a fresh harness world, with the
                                               program's environment (DISPLAY, XDG dirs, ...)
                                               exported, e.g. `-- curl https://gene.tamsel.example/`
"""
import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

# The harness is a package (tests/e2e/harness); this file runs as a script inside it.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import session  # noqa: E402
from harness import hold_site  # noqa: E402
from harness.namespace import HarnessError, run  # noqa: E402


DEMO_NEEDS = "run-demo: the demo runs Velkor against its local stand-ins and needs"
DEMO_INSTEAD = "on a display, ./scripts/start --plain starts Velkor without them, against the built-in addresses"


def local_display():
    """The user's X display when it is a local socket the namespace can still reach, else None."""
    display = os.environ.get("DISPLAY", "")
    host, _, rest = display.rpartition(":")
    if not rest or host not in ("", "unix"):
        return None  # a TCP display (ssh -X) is out of reach from a private network namespace
    if not Path(f"/tmp/.X11-unix/X{rest.split('.')[0]}").exists():
        return None
    try:
        run("xdpyinfo", timeout=10)
    except HarnessError:
        return None
    return display


def demo(args):
    display = local_display() if not args.xvfb else None
    session.enter_namespace(DEMO_NEEDS, DEMO_INSTEAD)
    if display and "XAUTHORITY" not in os.environ and (Path.home() / ".Xauthority").exists():
        os.environ["XAUTHORITY"] = str(Path.home() / ".Xauthority")  # the program gets its own HOME
    shots = Path(args.screenshots).resolve()
    artifacts = shots.parent / "demo-logs"
    if display:
        with session.Session(args.velkor, artifacts, display=display, keep=[shots]) as s:
            app = s.launch(name="velkor")
            print(f"Velkor runs on {display} against the local stand-in of https://{session.SERVICE_HOST}; "
                  "close it to end the demo.", flush=True)
            code = app.popen.wait()
            print(f"Velkor ended with code {code}; logs in {artifacts}")
            return code
    try:
        return screenshots(args.velkor, artifacts, shots)
    except HarnessError as e:
        print(f"run-demo: {e}\nlogs in {artifacts}", file=sys.stderr)
        return 1


def screenshots(velkor, artifacts, shots):
    """No display of the user's: show what the program looks like through screenshots."""
    release = shots / ".release-site"
    release.unlink(missing_ok=True)
    os.environ[hold_site.RELEASE_VARIABLE] = str(release)  # the stand-in, started next, reads it
    for old in ("splash.png", "main-window.png"):
        (shots / old).unlink(missing_ok=True)
    with session.Session(velkor, artifacts, extensions=[hold_site.__file__], keep=[shots]) as s:
        s.write_settings({"skipCloseConfirm": True})
        app = s.launch(name="velkor")
        splash = s.wait_map(app, timeout=60, what="the splash window")
        # The stand-in holds the site until the card is photographed, so the hand-over waits.
        finished_card(s, splash["id"])
        splash_png = s.screenshot("splash", shots, window=splash["id"])
        if not s.is_mapped(splash["id"]):  # the 10 s fallback came first: the picture is not the card
            raise HarnessError("the splash closed before its card was photographed")
        release.touch()
        main = s.wait_map(app, lambda e: e["id"] != splash["id"], timeout=60, what="the main window")
        s.wait_beacon("/")
        s.wait_unmapped(splash["id"], what="the splash to close after the hand-over")
        s.wait_painted(main["id"], timeout=15)
        main_png = s.screenshot("main-window", shots, window=main["id"])
        s.close_window(main["id"])
        code = app.wait(30)
        release.unlink(missing_ok=True)
        missing = [name for name, png in (("splash", splash_png), ("main window", main_png)) if not png]
        if missing:
            raise HarnessError(f"no screenshot of the {' and the '.join(missing)}")
        print(f"No usable display: ran under Xvfb. Screenshots:\n  {splash_png}\n  {main_png}\n"
              f"Velkor ended with code {code}; logs in {artifacts}")
        return 0 if code == 0 else 1


def finished_card(s, window_id, timeout=20):
    """Waits until the splash card is fully drawn: its entrance animations (about 1.1 s) have
    ended when two pictures of the card taken apart agree. The loading bar near its bottom
    moves for ever and is left out of the comparison."""
    if not s.wait_painted(window_id, timeout=timeout):
        raise HarnessError("the splash window was not painted")
    g = s.geometry(window_id)
    card = ["-crop", f"{g['w']}x{g['h'] - 64}+{g['x']}+{g['y']}"]
    deadline = time.monotonic() + timeout
    previous = None
    while time.monotonic() < deadline:
        time.sleep(0.4)
        picture = run("import", "-window", "root", *card, "rgb:-", env=s.env(), text=False, timeout=30).stdout
        if picture == previous:
            return
        previous = picture
    raise HarnessError(f"the splash card still changed after {timeout} s")


def shell(args):
    session.enter_namespace()
    artifacts = Path(args.artifacts).resolve()
    with session.Session(args.velkor or "/bin/false", artifacts, atspi=args.atspi) as s:
        env = dict(os.environ, **s.env())
        env.update(VELKOR_E2E_CA=str(s.ca), VELKOR_E2E_REQUESTS=str(s.request_log),
                   VELKOR_E2E_RECORDED=str(s.recorded))
        return subprocess.run(args.command, env=env).returncode


def main():
    p = argparse.ArgumentParser()
    sub = p.add_subparsers(dest="mode", required=True)
    d = sub.add_parser("demo")
    d.add_argument("--velkor", required=True)
    d.add_argument("--screenshots", required=True)
    d.add_argument("--xvfb", action="store_true", help="use Xvfb even when a display works")
    sh = sub.add_parser("shell")
    sh.add_argument("--velkor")
    sh.add_argument("--atspi", action="store_true")
    sh.add_argument("--artifacts", default="/tmp/velkor-e2e-shell")
    sh.add_argument("command", nargs="+")
    args = p.parse_args()
    return demo(args) if args.mode == "demo" else shell(args)


if __name__ == "__main__":
    sys.exit(main())
