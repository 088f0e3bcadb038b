"""Stand-in routes for test_page_api.py (loaded by https_stub.py with --extension).

The service's "/" sends the main window to the probe page (site/gene.tamsel.example/api/),
which runs the steps the test put in PLAN_VARIABLE and posts each outcome to /api/result.
E-utilities' esearch answers a body built from the query, so a test knows which call got
which answer.
"""
import json
import os
import threading
import time
import urllib.parse

from harness.hosts import NCBI_HOST, SERVICE_HOST

PLAN_VARIABLE = "VELKOR_E2E_PAGE_API_PLAN"
# Long enough for any run to get its calls out; a broken barrier means they did not overlap.
BARRIER_SECONDS = 20


def esearch_body(query):
    """The body esearch answers for a query string; non-ASCII to see the text pass unchanged."""
    term = urllib.parse.parse_qs(query).get("term", [""])[0]
    return json.dumps({"esearchresult": {"term": term, "idlist": ["7157"]}, "note": "基因 · TP53"},
                      ensure_ascii=False, sort_keys=True)


_barriers = {}
_barriers_lock = threading.Lock()


def _wait_for_group(fields):
    """`together=N&group=G`: holds the answer until N requests of G are in, so that each of
    them was sent before any was answered; `after=MS` then staggers the answers."""
    count = int(fields.get("together", ["0"])[0])
    if count < 2:
        return True
    with _barriers_lock:
        barrier = _barriers.setdefault(fields.get("group", [""])[0], threading.Barrier(count))
    try:
        barrier.wait(BARRIER_SECONDS)
    except threading.BrokenBarrierError:
        return False
    time.sleep(int(fields.get("after", ["0"])[0]) / 1000)
    return True


def esearch(request):
    if not _wait_for_group(urllib.parse.parse_qs(request.query)):
        return Reply(status=503, body="the grouped requests did not arrive together\n")  # noqa: F821
    return Reply(body=esearch_body(request.query), content_type="application/json")  # noqa: F821


def start_page(request):
    if request.path != "/":
        return None  # every other path is a static file
    return Reply(status=302, headers={"Location": "/api/"})  # noqa: F821


def plan(request):
    return Reply(body=os.environ.get(PLAN_VARIABLE, "[]"), content_type="application/json")  # noqa: F821


def extend(routes):
    routes[(SERVICE_HOST, "/")] = start_page
    routes[(SERVICE_HOST, "/api/plan")] = plan
    routes[(SERVICE_HOST, "/api/result")] = lambda request: Reply(status=204)  # noqa: F821
    routes[(NCBI_HOST, "/entrez/eutils/esearch.fcgi")] = esearch
    routes[(NCBI_HOST, "/entrez/eutils/missing.fcgi")] = lambda request: Reply(  # noqa: F821
        status=404, body="no such E-utility\n")
