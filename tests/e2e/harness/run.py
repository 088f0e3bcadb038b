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

sys.path.insert(0, str(Path(__file__).resolve().parent))
import session  # noqa: E402


def local_display():
    """The user's X display when it is a local socket the namespace can still reach, else None."""
    display = os.environ.get("DISPLAY", "")
    host, _, rest = display.rpartition(":")
    if not rest or host not in ("", "unix"):
        return None  # a TCP display (ssh -X) is out of reach from a private network namespace
    if not Path(f"/tmp/.X11-unix/X{rest.split('.')[0]}").exists():
        return None
    if subprocess.run(["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        return None
    return display


def demo(args):
    display = local_display() if not args.xvfb else None
    session.enter_namespace()
    if display and "XAUTHORITY" not in os.environ and (Path.home() / ".Xauthority").exists():
        os.environ["XAUTHORITY"] = str(Path.home() / ".Xauthority")  # the program gets its own HOME
    artifacts = Path(args.screenshots).resolve().parent / "demo-logs"
    with session.Session(args.velkor, artifacts, display=display) as s:
        app = s.launch(name="velkor")
        if display:
            print(f"Velkor runs on {display} against the local stand-in of https://{session.SERVICE_HOST}; "
                  "close it to end the demo.", flush=True)
            code = app.popen.wait()
            print(f"Velkor ended with code {code}; logs in {artifacts}")
            return code
        # No display of the user's: show what it looks like through screenshots.
        s.write_settings({"skipCloseConfirm": True})
        shots = Path(args.screenshots).resolve()
        splash = s.wait_map(app, timeout=60, what="the splash window")
        # The splash page's entrance animations end about 1.1 s after it shows; the hand-over
        # comes no earlier than 1.6 s after start, so the finished card can still be caught.
        s.wait_painted(splash["id"], timeout=1.5)
        time.sleep(max(0, splash["t"] + 1150 - session.now_ms()) / 1000)
        splash_png = s.screenshot("splash", shots)
        main = s.wait_map(app, lambda e: e["id"] != splash["id"], timeout=60, what="the main window")
        s.wait_beacon("/")
        s._poll(lambda: not s.is_mapped(splash["id"]), 15, "the splash to close")
        s.wait_painted(main["id"])
        main_png = s.screenshot("main-window", shots)
        s.close_window(main["id"])
        try:
            code = app.wait(15)
        except session.HarnessError:
            app.kill()
            code = "killed"
        print(f"No usable display: ran under Xvfb. Screenshots:\n  {splash_png}\n  {main_png}\n"
              f"Velkor ended with code {code}; logs in {artifacts}")
        return 0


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
