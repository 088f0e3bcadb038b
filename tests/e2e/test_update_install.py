#!/usr/bin/python3
"""The whole update from the real program: the service publishes a newer version, the
update window opens, 立即更新 downloads the installer while the stand-in sends it slowly,
the program ends with code 0 and hands over to the installer, which runs with "/S" and
"/D=<program folder>", and the program then starts again.

The installer is a small shell script padded to a few MiB that notes what it was given
(update_install_stub.py serves it)."""
import os
import runpy
import subprocess
import time
from pathlib import Path

from harness import cases, session
from harness.cases import check
from harness.session import SERVICE_HOST

STUB_FILE = Path(__file__).resolve().parent / "update_install_stub.py"
STUB = runpy.run_path(str(STUB_FILE))
UPDATE_TITLE = "Velkor · 发现新版本"
PRIMARY = ("#0f766e", "#0b5d56")  # the update page's primary button, 立即更新, and under the pointer
INSTALLER_SIZE = 4 * 1024 * 1024


def fake_installer(log, pid_file, size=INSTALLER_SIZE):
    script = f"""#!/bin/sh
{{
  echo "start $(date +%s.%N)"
  for a in "$@"; do echo "arg $a"; done
  state=$(cut -d' ' -f3 "/proc/$(cat '{pid_file}')/stat" 2>/dev/null)
  echo "old-program ${{state:-gone}}"
}} >> '{log}'
sleep 1
echo "end $(date +%s.%N)" >> '{log}'
exit 0
""".encode()
    line = b"#" * 127 + b"\n"
    return script + line * ((size - len(script)) // len(line))


def log_lines(log):
    return [line.split(" ", 1) for line in log.read_text().splitlines()] if log.exists() else []


def primary_button_centre(s, window_id, timeout=20):
    """Finds 立即更新 by its solid colour: the pixels of exactly that colour, eroded so that
    text in the same colour drops out, leave the button's block."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        shot = s.artifacts / "find-button.png"
        subprocess.run(["import", "-window", str(window_id), str(shot)], env=s.env(), check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        for colour in PRIMARY:
            r = subprocess.run(["convert", str(shot), "-fill", "black", "+opaque", colour, "-fill", "white",
                                "-opaque", colour, "-morphology", "Erode", "Square:4", "-format", "%@", "info:"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            box = r.stdout.strip()  # WxH+X+Y
            if "+" in box and not box.startswith("0x0"):
                size, x, y = box.split("+")[:3]
                w, h = (int(v) for v in size.split("x"))
                if w >= 40 and h >= 10:
                    return int(x) + w // 2, int(y) + h // 2
        time.sleep(0.3)
    raise AssertionError("no 立即更新 button on the update page")


def update_install_restart(velkor, artifacts):
    run_update(velkor, artifacts)


def run_update(velkor, artifacts, runtime_dir=True, before_launch=lambda s: None, after=lambda s: None):
    """The whole update in a session: `before_launch(s)` prepares the run's world once the
    session is up, `after(s)` checks it once the program is back."""
    program_folder = str(Path(velkor).resolve().parent)
    # Everything the case writes lies in the run's own /tmp and goes with it.
    with session.Session(velkor, artifacts, extensions=[STUB_FILE], runtime_dir=runtime_dir) as s:
        log, pid_file = s.tmp / "installer.log", s.tmp / "program.pid"
        installer = s.tmp / STUB["INSTALLER_NAME"]  # the stand-in serves it
        installer.write_bytes(fake_installer(log, pid_file))
        holds = [s.tmp / STUB["HOLD_AFTER_FIRST"], s.tmp / STUB["HOLD_BEFORE_LAST"]]
        for hold in holds:
            hold.touch()
        before_launch(s)
        app = s.launch()
        pid_file.write_text(str(app.pid))
        update = s.wait_map(app, lambda e: e["title"] == UPDATE_TITLE, timeout=60, what="the update window")
        s.wait_painted(update["id"])
        s.screenshot("update-window")

        s.click(update["id"], *primary_button_centre(s, update["id"]))
        download = s.wait_request(lambda r: r["host"] == SERVICE_HOST and r["path"] == "/api/desktop/download",
                                  what="the installer download")
        check(download["headers"].get("Cache-Control") == "no-store", f"download headers {download['headers']}")
        user_agent = "VELKOR-Desktop/" + os.environ["VELKOR_TEST_VERSION"]  # the build's, from CMake
        check(download["headers"].get("User-Agent") == user_agent, "the user agent")

        # The stand-in holds the body after its first piece and before its last, for as long
        # as the case needs however busy the machine: the page shows the installer coming.
        first = s.screenshot("mid-download")
        holds[0].unlink()
        later = []

        def page_changed():
            later[:] = [s.screenshot("mid-download-later")]
            return later[0] and first and later[0].read_bytes() != first.read_bytes()

        s._poll(page_changed, 15, "the update window to show the installer arriving")
        check(app.running(), "the program ended during the download")
        holds[1].unlink()

        code = app.wait(60)
        check(code == 0, f"the program ended with code {code}")
        s._poll(lambda: any(k == "end" for k, *_ in log_lines(log)), 30, "the installer to run")
        notes = log_lines(log)
        args = [v[0] for k, *v in notes if k == "arg"]
        check(args == ["/S", f"/D={program_folder}"], f"installer arguments {args}")
        old = next(v[0] for k, *v in notes if k == "old-program")
        check(old in ("gone", "Z"), f"the program was still running when the installer started: {old}")

        folder = s.update_folder
        downloaded = folder / f"velkor-setup-{STUB['VERSION']}.run"
        check(downloaded.read_bytes() == installer.read_bytes(), "the downloaded installer differs from the served one")
        check(downloaded.stat().st_mode & 0o777 == 0o700, f"installer mode {downloaded.stat().st_mode:o}")
        check(not (folder / f"velkor-setup-{STUB['VERSION']}.part").exists(), "a partial file was left")

        # The new run finds the same version published, so it ends in its own update window.
        again = s.wait_event(lambda e: e["ev"] == "map" and not e.get("override_redirect")
                             and e.get("pid") not in (None, app.pid), 60, "the program to start again")
        s.wait_event(lambda e: e["ev"] == "map" and e.get("pid") == again["pid"] and e["title"] == UPDATE_TITLE,
                     60, "the new run's update window")
        time.sleep(1)  # its page paints
        s.screenshot("started-again")
        after(s)


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (update_install_restart,)}))
