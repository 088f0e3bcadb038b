"""Stand-in routes for test_update_install.py (loaded by https_stub.py with --extension).

The service publishes 1.3.0 and sends its installer slowly, in pieces, so that the update
page shows its progress for a few seconds. The installer's bytes are the file named in
INSTALLER_VARIABLE, which the test writes before the stand-in starts.
"""
import json
import os
import time
from pathlib import Path

INSTALLER_VARIABLE = "VELKOR_E2E_INSTALLER"
SERVICE_HOST = "gene.tamsel.example"
VERSION = "1.3.0"
PIECE = 64 * 1024
PAUSE = 0.1  # seconds between pieces


def installer_bytes():
    return Path(os.environ[INSTALLER_VARIABLE]).read_bytes()


def info(request):
    data = {"version": VERSION, "fileSize": len(installer_bytes()), "releaseNotes": "修复问题，提升下载速度。"}
    return Reply(body=json.dumps({"data": data}, ensure_ascii=False),  # noqa: F821
                 content_type="application/json")


def download(request):
    data = installer_bytes()

    def pieces():
        for start in range(0, len(data), PIECE):
            if start:
                time.sleep(PAUSE)
            yield data[start:start + PIECE]

    return Reply(content_type="application/octet-stream", stream=(len(data), pieces()))  # noqa: F821


def extend(routes):
    routes[(SERVICE_HOST, "/api/desktop/info")] = info
    routes[(SERVICE_HOST, "/api/desktop/download")] = download
