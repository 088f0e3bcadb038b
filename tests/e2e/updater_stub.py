"""Stand-in for the service's update information (loaded by https_stub.py with --extension).

The published version is read from the file named by PUBLISHED_VARIABLE at every request,
so a case can change it while the program runs. The file holds a version, or "fail" for a
service that answers 503. When GATE_VARIABLE names a file, each answer waits until that file
is there (GATE_LIMIT_SECONDS at most): the case chooses the moment the program gets it.
"""
import json
import os
import time
from pathlib import Path

from harness.hosts import SERVICE_HOST

PUBLISHED_VARIABLE = "VELKOR_E2E_PUBLISHED"
# The notes' first line is a row of full blocks: where the update page has drawn its data, the
# screen shows the notes' text colour there, solid (test_updater.py's BLOCK_POINT); the page's
# placeholders leave the notes empty.
NOTES = "\n  ████████████████████\n  修复若干问题\n  下载更稳定\n\n"
GATE_VARIABLE = "VELKOR_E2E_INFO_GATE"
GATE_LIMIT_SECONDS = 60


def document(version):
    return json.dumps({"code": 0, "data": {"version": version, "fileSize": 5767168, "releaseNotes": NOTES,
                                           "platforms": {"win": {"releaseNotes": "Windows only"}}}},
                      ensure_ascii=False)


def info(request):
    gate = os.environ.get(GATE_VARIABLE)
    deadline = time.monotonic() + GATE_LIMIT_SECONDS
    while gate and not Path(gate).exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    published = Path(os.environ[PUBLISHED_VARIABLE]).read_text().strip()
    if published == "fail":
        return Reply(status=503, body="maintenance\n")  # noqa: F821
    return Reply(body=document(published), content_type="application/json")  # noqa: F821


def extend(routes):
    routes[(SERVICE_HOST, "/api/desktop/info")] = info
