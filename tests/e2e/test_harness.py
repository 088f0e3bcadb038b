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

from harness import cases, namespace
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


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        tool_failures, missing_mount_target, stopped_run_leaves_nothing, namespaces_refused)}))
