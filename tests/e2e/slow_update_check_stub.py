"""Stand-in route for test_foundation.py (loaded by https_stub.py with --extension): the service
answers the update check HOLD_SECONDS late, within the program's deadline, so that the splash's
10 s fallback cannot come before HOLD_SECONDS + 10 s."""
import time

from harness.hosts import SERVICE_HOST

HOLD_SECONDS = 7


def late_info(request):
    time.sleep(HOLD_SECONDS)
    return None  # then the usual answer


def extend(routes):
    routes[(SERVICE_HOST, "/api/desktop/info")] = late_info
