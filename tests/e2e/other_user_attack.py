"""Another local user who tries to have the program run an installer of theirs at the hand-off.

test_other_users.py runs this source with `python3 -c` as that user (so the user need not
reach the checkout). It waits for the hand-off's shell (/bin/sh ... velkor-update ...) and,
within a millisecond or so of seeing it, puts its own tree where the program's installer
path leads:

  rename PARENT NAME   renames PARENT/NAME away and makes PARENT/NAME/<below>/<installer>
  relink LINK TREE     points its link LINK at TREE, which holds <below>/<installer>

Its installer appends "ran-as <uid>" to MARKER. Each step is a line in LOG: "watching",
then "hand-off seen", and "swapped" or "refused <error>"; "no hand-off" when none came
within the time limit."""
import argparse
import os
import time
from pathlib import Path


def note(log, line):
    with open(log, "a", encoding="utf-8") as f:
        f.write(line + "\n")


def hand_off_running():
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            argv = Path(f"/proc/{entry}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if len(argv) > 3 and argv[0] == b"/bin/sh" and argv[1] == b"-c" and argv[3] == b"velkor-update":
            return True
    return False


def plant(tree, below, installer, marker):
    folder = Path(tree) / below
    folder.mkdir(parents=True, exist_ok=True)
    script = folder / installer
    script.write_text(f'#!/bin/sh\necho "ran-as $(id -u)" >> \'{marker}\'\n')
    script.chmod(0o755)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--marker", required=True)
    p.add_argument("--below", required=True, help="the update folder below the cache folder")
    p.add_argument("--installer", required=True, help="the installer's file name")
    p.add_argument("--limit", type=float, default=150)
    p.add_argument("mode", choices=["rename", "relink"])
    p.add_argument("first")
    p.add_argument("second")
    a = p.parse_args()
    if a.mode == "relink":
        plant(a.second, a.below, a.installer, a.marker)  # ready before the moment comes
    note(a.log, "watching")
    end = time.monotonic() + a.limit
    while not hand_off_running():
        if time.monotonic() > end:
            note(a.log, "no hand-off")
            return
        time.sleep(0.001)
    note(a.log, "hand-off seen")
    try:
        if a.mode == "rename":
            parent = Path(a.first)
            os.rename(parent / a.second, parent / (a.second + ".victims"))
            plant(parent / a.second, a.below, a.installer, a.marker)
        else:
            link = Path(a.first)
            os.symlink(a.second, str(link) + ".new")
            os.rename(str(link) + ".new", link)
    except OSError as e:
        note(a.log, f"refused {e}")
        return
    note(a.log, "swapped")


main()
