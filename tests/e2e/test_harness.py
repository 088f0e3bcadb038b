#!/usr/bin/python3
"""The harness itself: tools that fail or hang say so with their own output, a missing
mount target is made, and a run that is killed or stopped leaves nothing in /tmp."""
import os
import runpy
import select
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness import cases, namespace, sight, worlds
from harness.cases import check
from harness.namespace import HarnessError

RUN_PY = Path(__file__).resolve().parent / "harness" / "run.py"
RUN = runpy.run_path(str(RUN_PY))
DEMO_NEEDS, DEMO_INSTEAD = RUN["DEMO_NEEDS"], RUN["DEMO_INSTEAD"]


def raised(call):
    try:
        call()
    except HarnessError as e:
        return str(e)
    raise AssertionError("no HarnessError")


def tool_failures(velkor, artifacts):
    text = raised(lambda: namespace.run("sh", "-c", "echo 'mount: no such file' >&2; exit 32"))
    check("exit status 32" in text and "mount: no such file" in text, f"failure text: {text}")
    started = time.monotonic()
    text = raised(lambda: namespace.run("sh", "-c", "echo waiting; exec sleep 30", timeout=1))
    check(time.monotonic() - started < 10, "the timeout did not end the tool")
    check("did not end within 1 s" in text and "waiting" in text, f"timeout text: {text}")
    text = raised(lambda: namespace.run("/nonexistent/tool"))
    check("could not start" in text, f"missing tool text: {text}")


def missing_mount_target(velkor, artifacts):
    namespace.private_tmp(())  # what this case makes stays in its own namespace
    source = Path("/tmp/source")
    source.write_text("127.0.0.1 localhost\n")
    target = Path("/tmp/etc/hosts")  # neither the file nor its folder exists
    namespace.bind(source, target)
    check(target.read_text() == source.read_text(), "the mount did not show the source")


def read_line(stream, timeout):
    if not select.select([stream], [], [], timeout)[0]:
        raise AssertionError(f"no line within {timeout} s")
    return stream.readline().decode().strip()


def stopped_run_leaves_nothing(velkor, artifacts):
    """A harness run stopped in the middle, as ctest's timeout (SIGKILL to every process),
    a terminal's Ctrl-C or a kill do it: its temporary folder never reaches the machine's /tmp."""
    env = {k: v for k, v in os.environ.items() if k != namespace.INSIDE_MARK}  # a world of its own
    for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
        run = subprocess.Popen(
            [sys.executable, str(RUN_PY), "shell", "--artifacts", str(Path(artifacts) / sig.name), "--",
             "sh", "-c", 'echo "$HOME"; exec sleep 600'],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            home = Path(read_line(run.stdout, 60))
            check(str(home).startswith("/tmp/velkor-e2e-"), f"unexpected home {home}")
            check(not home.parent.exists(), f"{sig.name}: {home.parent} is visible outside the run")
            os.killpg(run.pid, sig) if sig == signal.SIGKILL else run.send_signal(sig)
            run.wait(timeout=30)
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        check(not home.parent.exists(), f"{sig.name}: {home.parent} was left behind")


def namespaces_refused(velkor, artifacts):
    """Where the system refuses the namespaces (an unprivileged container, a chroot whose root
    is no mount point), the demo ends with one line that says what it needs and what to do
    instead, not with unshare's own words alone. An unshare that fails as there stands in."""
    # A folder of its own for the stand-in, not a private /tmp, which would hide a checkout in /tmp.
    with tempfile.TemporaryDirectory(prefix="velkor-fake-unshare-") as folder:
        fake = Path(folder)
        env = {k: v for k, v in os.environ.items() if k not in (namespace.INSIDE_MARK, "DISPLAY", "WAYLAND_DISPLAY")}
        env["PATH"] = f"{fake}:{env.get('PATH', '/usr/bin:/bin')}"
        for said in ("unshare: unshare failed: Operation not permitted",
                     "unshare: cannot change root filesystem propagation: Invalid argument"):
            (fake / "unshare").write_text(f"#!/bin/sh\necho '{said}' >&2\nexit 1\n")
            (fake / "unshare").chmod(0o755)
            r = subprocess.run([sys.executable, str(RUN_PY), "demo", "--velkor", velkor, "--xvfb",
                                "--screenshots", str(Path(artifacts) / "screenshots")],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
            lines = r.stderr.splitlines()
            check(r.returncode == 1 and r.stdout == "" and len(lines) == 1,
                  f"{said}: {r.returncode} {r.stdout!r} {lines}")
            check(lines[0] == f"{DEMO_NEEDS} private mount, network and PID namespaces, which this system refuses "
                              f"({said}); {DEMO_INSTEAD}", f"the line: {lines[0]}")
            check("./scripts/start --plain" in lines[0], "no word of --plain")


# ---- the start-up checks on what the screen showed (harness/sight.py), on samples made here ----

CARD, TILE, GREY, BLACK, MENU = [12, 43, 39], [47, 111, 94], [246, 245, 244], [0, 0, 0], [240, 239, 238]
BACKDROP = list(worlds.BACKDROP)
PID = 10


def splash_window(colour=CARD, opacity=-1.0):
    return {"id": 1, "frame": 1, "pid": PID, "x": 590, "y": 350, "w": 420, "h": 300, "fx": 590, "fy": 350,
            "fw": 420, "fh": 300, "opacity": opacity, "colours": [colour] * 4}


def main_window(colour=TILE, framed=False, opacity=-1.0, x=0, menu=MENU, decor=None):
    """framed: inside a window manager's frame with a title bar 20 px high."""
    w = {"id": 2, "frame": 20 if framed else 2, "pid": PID, "x": x, "y": 20 if framed else 0, "w": 1280, "h": 868,
         "fx": x, "fy": 0, "fw": 1280, "fh": 888 if framed else 868, "opacity": opacity, "colours": [colour, menu]}
    if decor:
        w["decor"] = decor
    return w


def timeline(*steps):
    """steps: (ms the state lasts, [windows bottom to top]); one sample per change, the ticks 2 ms apart."""
    samples, t = [], 1000.0
    for lasts, windows in steps:
        samples.append({"t": t, "prev": t - 2, "end": t, "windows": windows})
        t += lasts
    return samples, t


def faults_of(world, *steps):
    samples, stopped = timeline(*steps)
    seen = sight.Sight(samples, world, cases.startup_specs(), stopped)
    page = ("the main window", "the site's page", cases.on_tile)
    return (seen.never_black(1, "the splash") + seen.never_empty(2, "the main window", cases.on_tile, "its page")
            + seen.not_in_front(1, 2, "in front", cases.on_tile) + seen.gap(PID, 1, 2, page[2], "gap"))


BARE, WM, COMPOSITE, WAYLAND = (worlds.XWorld("bare"), worlds.XWorld("wm"), worlds.XWorld("composite"),
                                worlds.WaylandWorld())
OFF_SCREEN = -2624
# (name, world, steps, the fault's words, or None for none). Frames: 16.7 ms; the allowance is two.
SIGHT_CASES = [
    ("a clean hand-over", BARE, [(500, [splash_window()]), (300, [main_window(x=OFF_SCREEN), splash_window()]),
                                 (1, [splash_window(), main_window()]), (500, [main_window()])], None),
    ("a black splash", BARE, [(500, [splash_window(BLACK)]), (500, [main_window()])], "showed black"),
    ("the main window empty for 100 ms", BARE, [(500, [splash_window()]), (100, [main_window(GREY), splash_window()]),
                                                (500, [main_window()])], "without its page"),
    ("the main window empty for a frame", BARE, [(500, [splash_window()]), (16, [main_window(GREY), splash_window()]),
                                                 (500, [main_window()])], None),
    ("the main window in front of the splash", BARE, [(500, [splash_window()]),
                                                      (100, [splash_window(), main_window(x=700)]),
                                                      (500, [main_window()])], "in front"),
    ("the main window empty over the whole splash", BARE, [(500, [splash_window()]),
                                                           (100, [splash_window(), main_window(GREY)]),
                                                           (500, [main_window()])], "in front"),
    ("the main window with its page over the whole splash", BARE, [(500, [splash_window()]),
                                                                   (100, [splash_window(), main_window()]),
                                                                   (500, [main_window()])], None),
    ("nothing on the screen for 200 ms", BARE, [(500, [splash_window()]), (200, []), (500, [main_window()])], "gap"),
    ("nothing on the screen for a frame", BARE, [(500, [splash_window()]), (16, []), (500, [main_window()])], None),
    ("a frame around nothing", WM, [(500, [splash_window()]),
                                    (100, [main_window(BACKDROP, framed=True, menu=BACKDROP), splash_window()]),
                                    (500, [main_window(framed=True)])], "without its page"),
    ("a main window unseen at no opacity over the splash", COMPOSITE,
     [(500, [splash_window()]), (300, [splash_window(), main_window(BACKDROP, opacity=0.0, x=400)]),
      (1, [splash_window(), main_window(x=400)]), (500, [main_window(x=400)])], None),
    ("a transparent window on Wayland", WAYLAND, [(500, [splash_window()]),
                                                  (100, [main_window(BACKDROP, menu=BACKDROP), splash_window()]),
                                                  (500, [main_window()])], None),
    ("a transparent window under sway's title bar", WAYLAND,
     [(500, [splash_window()]), (100, [main_window(BACKDROP, menu=BACKDROP, decor=[40, 85, 119]), splash_window()]),
      (500, [main_window(decor=[40, 85, 119])])], "without its page"),
    ("the splash gone into a transparent window on Wayland", WAYLAND,
     [(500, [splash_window()]), (200, [main_window(BACKDROP, menu=BACKDROP)]), (500, [main_window()])], "gap"),
]


def sight_checks(velkor, artifacts):
    wrong = []
    for name, world, steps, fault in SIGHT_CASES:
        found = faults_of(world, *steps)
        if fault is None and found or fault is not None and not any(fault in f for f in found):
            wrong.append(f"{name}: expected {fault or 'no fault'}, found {found}")
    check(not wrong, "\n".join(wrong))


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        tool_failures, missing_mount_target, stopped_run_leaves_nothing, namespaces_refused, sight_checks)}))
