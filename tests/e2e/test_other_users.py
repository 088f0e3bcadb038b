#!/usr/bin/python3
"""Another local user's folders, and a start that cannot open a display.

Another user who makes folders first in the shared /tmp, at every name the program once took
there (the update folder, and the single-instance folder <identifier>-<uid> that a run
without $XDG_RUNTIME_DIR used), neither keeps the program from starting nor stops the whole
update: forced update, 立即更新, the installer runs, the program is back.

Another user who tries to swap the installer at the hand-off, through a folder on the way
to the cache folder or a link there, gets the update refused before anything is written, and
their installer never runs; in a cache folder that the user made in a sticky shared folder
they cannot swap anything, and the user's own installer runs.

Without a display the program ends with its one line and exit code 1, not an abort."""
import json
import os
import subprocess
import sys
import time
from pathlib import Path

from harness import cases, namespace, session
from harness.cases import check
from harness.session import APP_ID, SYSTEM_PYTHON
from test_update_install import STUB, STUB_FILE, UPDATE_TITLE, fake_installer, primary_button_centre, run_update

OTHER_UID = 65534  # nobody
HERE = Path(__file__).resolve().parent
# Run as the other user with `python3 -c`: that user need not reach the checkout.
ATTACK_SOURCE = (HERE / "other_user_attack.py").read_text()
ATTACK_LOG = Path("/tmp/attack.log")  # in the run's own /tmp, which anyone may write
MARKER = Path("/tmp/attacker-installer-ran")
REFUSAL_SUFFIX = "，请重试或前往官网下载。"  # the update page's, after the program's error


def squatted_names():
    return [Path("/tmp/velkor-update"), Path(f"/tmp/{APP_ID}-{os.geteuid()}")]


def squat(s):
    """The other user's folders, 0700, made before the program first runs. The run's /tmp is
    the shared one here: a tmpfs of mode 1777, as a machine's."""
    for folder in squatted_names():
        folder.mkdir(mode=0o700)
        try:
            os.chown(folder, OTHER_UID, OTHER_UID)
        except PermissionError:
            raise AssertionError("making a folder of another user needs root in the namespace") from None
    check(not s.env().get("XDG_RUNTIME_DIR"), "the program would have $XDG_RUNTIME_DIR")


def untouched(s):
    for folder in squatted_names():
        status = folder.lstat()
        check(status.st_uid == OTHER_UID and status.st_mode & 0o777 == 0o700 and not any(folder.iterdir()),
              f"the other user's {folder} was changed")
    own = s.cache_home / APP_ID
    check((own / f"{APP_ID}.lock").exists(), f"no lock in the program's own folder {own}")
    check(own.stat().st_mode & 0o777 == 0o700, f"{own} has mode {own.stat().st_mode & 0o777:o}")


def other_users_folders(velkor, artifacts):
    run_update(velkor, artifacts, runtime_dir=False, before_launch=squat, after=untouched)


def attack_notes():
    return ATTACK_LOG.read_text().splitlines() if ATTACK_LOG.exists() else []


def start_attack(s, *args):
    """The other user's watcher (other_user_attack.py), waiting for the hand-off."""
    installer = f"velkor-setup-{STUB['VERSION']}.run"
    s._spawn([sys.executable, "-c", ATTACK_SOURCE, "--log", str(ATTACK_LOG), "--marker", str(MARKER),
              "--below", f"{APP_ID}/velkor-update", "--installer", installer, *args],
             "attacker.log", user=OTHER_UID, group=OTHER_UID, extra_groups=[], cwd="/")
    s._poll(lambda: "watching" in attack_notes(), 30, "the other user's watcher to start")


def shared_sticky_folder(path):
    """A folder like /tmp: root's, open to all, sticky."""
    path.mkdir()
    path.chmod(0o1777)
    return path


def page_texts(s, app):
    r = subprocess.run([SYSTEM_PYTHON, str(HERE / "update_probe.py"), "--pid", str(app.pid), "page-texts", UPDATE_TITLE],
                       env=s.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=60)
    return json.loads(r.stdout) if r.returncode == 0 else []


def update_refused(velkor, artifacts, prepare, refusal):
    """`prepare(s)` sets the cache folder and the other user's attack up; 立即更新 must then fail
    with `refusal` on the update page, and the other user's installer must never run."""
    with session.Session(velkor, artifacts, atspi=True, extensions=[STUB_FILE]) as s:
        log, pid_file = s.tmp / "installer.log", s.tmp / "program.pid"
        (s.tmp / STUB["INSTALLER_NAME"]).write_bytes(fake_installer(log, pid_file))
        prepare(s)
        app = s.launch()
        pid_file.write_text(str(app.pid))
        update = s.wait_map(app, lambda e: e["title"] == UPDATE_TITLE, timeout=60, what="the update window")
        s.wait_painted(update["id"])
        s.click(update["id"], *primary_button_centre(s, update["id"]))
        shown = []

        def settled():
            shown[:] = page_texts(s, app)
            return MARKER.exists() or any(refusal + REFUSAL_SUFFIX in text for text in shown)

        s._poll(settled, 90, "the update to fail, or the other user's installer to run", interval=0.5)
        time.sleep(3)  # longer than the hand-off waits before it runs an installer
        s.screenshot("refused")
        ran = MARKER.read_text().split() if MARKER.exists() else None
        check(ran is None, f"the other user's installer ran: {ran}, the other user saw {attack_notes()}")
        check(any(refusal + REFUSAL_SUFFIX in text for text in shown), f"the update page shows {shown}")
        check(app.running(), "the program ended")
        check("hand-off seen" not in attack_notes(), f"a hand-off started: {attack_notes()}")
        check(not log.exists(), "an installer ran")


def installer_swap_parent_folder(velkor, artifacts):
    """The cache folder lies in a folder of the other user's (a predictable name in /tmp that
    they made first): they could rename it away at the hand-off and put their own tree there."""
    def prepare(s):
        theirs = Path("/tmp/y")
        theirs.mkdir(mode=0o755)
        os.chown(theirs, OTHER_UID, OTHER_UID)
        s.cache_home = theirs / "c"
        start_attack(s, "rename", str(theirs), "c")

    update_refused(velkor, artifacts, prepare, "更新文件夹属于其他用户，已拒绝使用：/tmp/y")


def installer_swap_link(velkor, artifacts):
    """The cache folder is the other user's link, in a sticky shared folder, to a folder of the
    user's: they could point it at a tree of theirs at the hand-off. (With the kernel's
    fs.protected_symlinks set, the kernel too refuses to follow it for anyone but them.)"""
    def prepare(s):
        shared = shared_sticky_folder(Path("/tmp/x"))
        own = Path("/tmp/own-cache")
        own.mkdir(mode=0o700)
        link = shared / "c"
        link.symlink_to(own)
        os.lchown(link, OTHER_UID, OTHER_UID)
        s.cache_home = link
        start_attack(s, "relink", str(link), str(shared / "theirs"))

    update_refused(velkor, artifacts, prepare, "更新文件夹属于其他用户，已拒绝使用：/tmp/x/c")


def installer_swap_sticky_control(velkor, artifacts):
    """The user made the cache folder in a sticky shared folder: the other user cannot rename
    it, the update goes through and the user's own installer runs."""
    def prepare(s):
        cache = shared_sticky_folder(Path("/tmp/x")) / "c"
        cache.mkdir(mode=0o700)
        s.cache_home = cache
        start_attack(s, "rename", "/tmp/x", "c")

    def after(s):
        notes = attack_notes()
        check(notes[:2] == ["watching", "hand-off seen"], f"the other user saw {notes}")
        check(len(notes) == 3 and notes[2].startswith("refused ") and "Operation not permitted" in notes[2],
              f"the other user's rename: {notes}")
        check(not MARKER.exists(), "the other user's installer ran")

    run_update(velkor, artifacts, before_launch=prepare, after=after)


def no_display(velkor, artifacts):
    namespace.private_tmp([velkor])  # the run's files stay in its own namespace
    home, runtime = Path("/tmp/home"), Path("/tmp/runtime")
    home.mkdir()
    runtime.mkdir(mode=0o700)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "XDG_RUNTIME_DIR": str(runtime),
           "LANG": "C.UTF-8"}
    r = subprocess.run([velkor], env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    check(r.returncode == 1, f"exit code {r.returncode}, stderr {r.stderr!r}")
    check(r.stderr == b"velkor: running the application failed: cannot open the display\n", f"stderr {r.stderr!r}")
    check(r.stdout == b"", f"stdout {r.stdout!r}")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (other_users_folders, installer_swap_parent_folder,
                                                        installer_swap_link, installer_swap_sticky_control,
                                                        no_display)}))
