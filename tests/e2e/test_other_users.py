#!/usr/bin/python3
"""Another local user's folders, and a start that cannot open a display.

Another user who makes folders first in the shared /tmp, at every name the program once took
there (the update folder, and the single-instance folder <identifier>-<uid> that a run
without $XDG_RUNTIME_DIR used), neither keeps the program from starting nor stops the whole
update: forced update, 立即更新, the installer runs, the program is back.

Without a display the program ends with its one line and exit code 1, not an abort."""
import os
import subprocess
from pathlib import Path

from harness import cases, namespace
from harness.cases import check
from harness.session import APP_ID
from test_update_install import run_update

OTHER_UID = 65534  # nobody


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
    raise SystemExit(cases.run({f.__name__: f for f in (other_users_folders, no_display)}))
