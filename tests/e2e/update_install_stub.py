"""Stand-in routes for test_update_install.py (loaded by https_stub.py with --extension).

The service publishes a version newer than the running one and sends its installer slowly,
in pieces, so that the update page shows its progress for a few seconds. The installer's
bytes are the file INSTALLER_NAME in the run's temporary folder, which the test writes there
once the session is up; PAUSE_VARIABLE, when set, replaces the pause between pieces (the
download benchmark sends at full speed). While a file named HOLD_AFTER_FIRST or
HOLD_BEFORE_LAST is in that folder, the stand-in holds the body at that point (for
HOLD_LIMIT at the most), so that a case sees the download under way however slowly a busy
machine runs it. Each download sent adds a line to SENT_LOG_NAME in the same folder.
"""
import json
import os
import time
from pathlib import Path

from harness.hosts import RUN_TMP_VARIABLE, SERVICE_HOST

INSTALLER_NAME = "installer"
PAUSE_VARIABLE = "VELKOR_E2E_INSTALLER_PAUSE"
SENT_LOG_NAME = "sent.jsonl"
VERSION = os.environ["VELKOR_TEST_NEWER_VERSION"]  # from the build, as the running version
PIECE = 64 * 1024
PAUSE = 0.1  # seconds between pieces
HOLD_AFTER_FIRST = "hold-after-first-piece"
HOLD_BEFORE_LAST = "hold-before-last-piece"
HOLD_LIMIT = 20  # seconds; the program gives up on a body silent for 30 s


def installer():
    return Path(os.environ[RUN_TMP_VARIABLE]) / INSTALLER_NAME


def info(request):
    data = {"version": VERSION, "fileSize": installer().stat().st_size, "releaseNotes": "修复问题，提升下载速度。"}
    return Reply(body=json.dumps({"data": data}, ensure_ascii=False),  # noqa: F821
                 content_type="application/json")


def wait_while_held(name):
    hold = Path(os.environ[RUN_TMP_VARIABLE]) / name
    end = time.monotonic() + HOLD_LIMIT
    while hold.exists() and time.monotonic() < end:
        time.sleep(0.05)


def download(request):
    path = installer()
    size = path.stat().st_size
    pause = float(os.environ.get(PAUSE_VARIABLE, PAUSE))

    def pieces():
        with open(path, "rb") as f:
            piece = f.read(PIECE)
            first = time.monotonic() * 1000
            while piece:
                yield piece
                if f.tell() == PIECE:
                    wait_while_held(HOLD_AFTER_FIRST)
                piece = f.read(PIECE)
                if piece and f.tell() == size:
                    wait_while_held(HOLD_BEFORE_LAST)
                if piece and pause:
                    time.sleep(pause)
        # Asked for once the last piece is written and flushed: the body has gone out.
        note_sent(first, time.monotonic() * 1000)

    return Reply(content_type="application/octet-stream", stream=(size, pieces()))  # noqa: F821


def note_sent(first, last):
    """For the download benchmark: when the body's first piece was read and its last one sent."""
    with open(Path(os.environ[RUN_TMP_VARIABLE]) / SENT_LOG_NAME, "a", encoding="utf-8") as log:
        log.write(json.dumps({"first": first, "last": last}) + "\n")


def extend(routes):
    routes[(SERVICE_HOST, "/api/desktop/info")] = info
    routes[(SERVICE_HOST, "/api/desktop/download")] = download
