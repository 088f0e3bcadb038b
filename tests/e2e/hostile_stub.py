"""Stand-in routes for test_hostile.py (loaded by https_stub.py with --extension).

The service's "/" sends the main window to the page named in START_VARIABLE; the hostile
pages (site/*/hostile/) post their outcomes to /hostile/result, evidence of a script that
ran where it must not to /hostile/hijacked, and the frames page beats at /hostile/beat.
E-utilities' hang.fcgi never answers in time.
"""
import os
import time

from harness.hosts import NCBI_HOST, SERVICE_HOST

START_VARIABLE = "VELKOR_E2E_HOSTILE_START"
# Longer than the relay's deadline and any case: the calls never get their answers.
HANG_SECONDS = 60


def start_page(request):
    if request.path != "/":
        return None  # every other path is a static file
    return Reply(status=302, headers={"Location": os.environ.get(START_VARIABLE, "/hostile/")})  # noqa: F821


def hang(request):
    time.sleep(HANG_SECONDS)
    return Reply(status=204)  # noqa: F821


def extend(routes):
    routes[(SERVICE_HOST, "/")] = start_page
    for path in ("/hostile/result", "/hostile/hijacked", "/hostile/beat"):
        routes[(SERVICE_HOST, path)] = lambda request: Reply(status=204)  # noqa: F821
    routes[(NCBI_HOST, "/entrez/eutils/hang.fcgi")] = hang
