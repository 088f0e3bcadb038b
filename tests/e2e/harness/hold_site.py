"""Stand-in route for the demo's screenshots (loaded by https_stub.py with --extension).

The service's "/" is held until the file named in RELEASE_VARIABLE exists (at most
HOLD_SECONDS), so that the splash window stays while the demo photographs its finished
card: without the hold, the hand-over may close it before its entrance animations end.
"""
import os
import time
from pathlib import Path

from harness.hosts import SERVICE_HOST

RELEASE_VARIABLE = "VELKOR_E2E_RELEASE_SITE"
HOLD_SECONDS = 30


def hold(request):
    if request.path == "/":
        release = Path(os.environ[RELEASE_VARIABLE])
        deadline = time.monotonic() + HOLD_SECONDS
        while not release.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
    return None  # the static page


def extend(routes):
    routes[(SERVICE_HOST, "/")] = hold
