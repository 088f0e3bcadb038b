#!/usr/bin/python3
"""The page API on the service's site in the main window: the desktop marker, the NCBI relay,
refused commands, and documents other than the top-level page (frames, a data: page).

The main window's start page sends it to site/gene.tamsel.example/api/, which runs the steps
a case plans here and posts each outcome back (page_api_stub.py, api/probe.js)."""
import contextlib
import json
import os
import runpy
import urllib.parse
from pathlib import Path

from harness import cases, session
from harness.cases import check, start_to_main
from harness.session import NCBI_HOST, SERVICE_HOST

STUB_FILE = Path(__file__).resolve().parent / "page_api_stub.py"
STUB = runpy.run_path(str(STUB_FILE))
USER_AGENT = "VELKOR-Desktop/" + os.environ["VELKOR_TEST_VERSION"]  # the build's, from CMake
EUTILS = f"https://{NCBI_HOST}/entrez/eutils/"
UPDATE_MEMBERS = ["onInit", "onProgress", "onReady", "onInstalling", "onError",
                  "start", "install", "quit", "openSite"]


def outcome(s, sid):
    """The outcome the page posted for step `sid`."""
    def mine(r):
        return (r["host"] == SERVICE_HOST and r["path"] == "/api/result"
                and json.loads(r["body"])["id"] == sid)
    return json.loads(s.wait_request(mine, what=f"the outcome of {sid}")["body"])["outcome"]


@contextlib.contextmanager
def probe_page(velkor, artifacts, steps):
    """Starts the program on the probe page with these steps; gives the session, the main
    window's map event and the outcomes, {id: outcome}."""
    os.environ[STUB["PLAN_VARIABLE"]] = json.dumps(steps)  # the stand-in, started next, serves it
    with session.Session(velkor, artifacts, extensions=[STUB_FILE]) as s:
        _, main = start_to_main(s, s.launch())
        outcomes = {step["id"]: outcome(s, step["id"]) for step in steps}
        (s.artifacts / "outcomes.json").write_text(json.dumps(outcomes, ensure_ascii=False, indent=1))
        yield s, main, outcomes


def ncbi_requests(s, term):
    return s.requests(lambda r: r["host"] == NCBI_HOST
                      and urllib.parse.parse_qs(r["query"]).get("term") == [term])


def invoke(sid, cmd, args):
    return {"id": sid, "kind": "invoke", "cmd": cmd, "args": args}


def rejected(text):
    return {"ok": False, "reason": text}


def desktop_marker(velkor, artifacts):
    with probe_page(velkor, artifacts, [{"id": "globals", "kind": "globals"}]) as (s, _, outcomes):
        seen = outcomes["globals"]
        expected = {"desktop": True, "update": [f"{m}:function" for m in UPDATE_MEMBERS],
                    "invoke": "function", "listen": "function"}
        check(seen == expected, f"the site sees {seen}, expected {expected}")


def ncbi_fetch(velkor, artifacts):
    url = EUTILS + "esearch.fcgi?db=pubmed&term=x"
    with probe_page(velkor, artifacts, [invoke("fetch", "ncbi_fetch", {"url": url})]) as (s, _, outcomes):
        answer = outcomes["fetch"]
        body = STUB["esearch_body"]("db=pubmed&term=x")
        check(answer == {"ok": True, "value": body}, f"ncbi_fetch: {answer}, expected the body {body!r}")
        seen = ncbi_requests(s, "x")
        check(len(seen) == 1 and seen[0]["scheme"] == "https" and seen[0]["path"] == "/entrez/eutils/esearch.fcgi",
              f"the stand-in saw {seen}")
        agent = seen[0]["headers"].get("User-Agent")
        check(agent == USER_AGENT, f"user agent {agent!r}")


# (id, url or arguments, rejection). Each URL carries term=<id>, so the stand-in's log shows
# whether anything went out for it.
INVALID_ARGS = "invalid args `url` for command `ncbi_fetch`: "
REFUSED_FETCHES = [
    ("plain-http", f"http://{NCBI_HOST}/entrez/eutils/esearch.fcgi?term=plain-http", "仅允许 https 请求"),
    ("other-host", "https://www.tamsel.example/entrez/eutils/esearch.fcgi?term=other-host", "仅允许 NCBI E-utilities"),
    ("service-host", f"https://{SERVICE_HOST}/entrez/eutils/esearch.fcgi?term=service-host", "仅允许 NCBI E-utilities"),
    ("userinfo", f"https://{NCBI_HOST}@www.tamsel.example/entrez/eutils/esearch.fcgi?term=userinfo",
     "仅允许 NCBI E-utilities"),
    ("other-path", f"https://{NCBI_HOST}/entrez/other/esearch.fcgi?term=other-path", "仅允许 E-utilities 接口路径"),
    ("not-found", EUTILS + "missing.fcgi?term=not-found", "NCBI HTTP 404 Not Found"),
    ("no-url", {}, INVALID_ARGS + "command ncbi_fetch missing required key url"),
    ("number-url", {"url": 5}, INVALID_ARGS + "invalid type: integer `5`, expected a string"),
]


def ncbi_fetch_refused(velkor, artifacts):
    steps = [invoke(sid, "ncbi_fetch", url if isinstance(url, dict) else {"url": url})
             for sid, url, _ in REFUSED_FETCHES]
    with probe_page(velkor, artifacts, steps) as (s, _, outcomes):
        for sid, _, text in REFUSED_FETCHES:
            check(outcomes[sid] == rejected(text), f"{sid}: {outcomes[sid]}, expected the rejection {text!r}")
        # Only the 404 may reach a stand-in; the relay refuses the rest before sending.
        sent = s.requests(lambda r: r["path"] != "/beacon" and "term=" in r["query"])
        check([r["query"] for r in sent] == ["term=not-found"], f"requests that went out: {sent}")


def ncbi_fetch_at_once(velkor, artifacts):
    # The stand-in answers none until all are in, then the last sent first: each call must
    # still get the answer to its own URL.
    count = 6
    queries = [f"term=together-{i}&together={count}&group=g&after={(count - i) * 100}" for i in range(count)]
    steps = [invoke(f"call-{i}", "ncbi_fetch", {"url": EUTILS + "esearch.fcgi?" + q})
             for i, q in enumerate(queries)]
    with probe_page(velkor, artifacts, steps) as (s, _, outcomes):
        for i, q in enumerate(queries):
            expected = {"ok": True, "value": STUB["esearch_body"](q)}
            check(outcomes[f"call-{i}"] == expected, f"call-{i}: {outcomes[f'call-{i}']}, expected {expected}")


# The site's calls that the shell refuses: (id, step, rejection).
REFUSED_CALLS = [
    ("invoke-listen", invoke("", "plugin:event|listen", {"event": "upd:progress"}),
     "Command plugin:event|listen not allowed by ACL"),
    ("event-listen", {"kind": "listen", "event": "upd:progress"}, "Command plugin:event|listen not allowed by ACL"),
    ("on-progress", {"kind": "update", "member": "onProgress"}, "Command plugin:event|listen not allowed by ACL"),
    ("foo", invoke("", "foo", {}), "Command foo not found"),
    ("upper-case", invoke("", "NCBI_FETCH", {"url": EUTILS + "esearch.fcgi?term=upper-case"}),
     "Command NCBI_FETCH not found"),
    ("trailing-space", invoke("", "ncbi_fetch ", {"url": EUTILS + "esearch.fcgi?term=trailing-space"}),
     "Command ncbi_fetch  not found"),
]


def refused_calls(velkor, artifacts):
    steps = [dict(step, id=sid) for sid, step, _ in REFUSED_CALLS]
    with probe_page(velkor, artifacts, steps) as (s, _, outcomes):
        for sid, _, text in REFUSED_CALLS:
            check(outcomes[sid] == rejected(text), f"{sid}: {outcomes[sid]}, expected the rejection {text!r}")
        sent = s.requests(lambda r: r["host"] == NCBI_HOST)
        check(not sent, f"the stand-in saw {sent}")


PROBE_SCRIPT = f'<script src="https://{SERVICE_HOST}/api/frame-probe.js"></script>'
# What a frame of the site sees: no page API, no marker, no message handler of the shell. A
# frame of the page's own origin reaches the page's own objects, as the same-origin rule gives.
FRAME_SEES = {"shell": "undefined", "desktop": "undefined", "update": "undefined", "handler": "undefined",
              "invoke": None}
FRAMES = [
    ("frame-other-host", {"src": "https://www.tamsel.example/api/frame.html"}, "SecurityError"),
    ("frame-data", {"src": "data:text/html;charset=utf-8," + urllib.parse.quote(PROBE_SCRIPT)}, "SecurityError"),
    ("frame-srcdoc", {"srcdoc": PROBE_SCRIPT}, "object"),
    ("frame-blank", {"blank": True}, "object"),
]


def frame_calls(velkor, artifacts):
    steps = [dict(source, id=sid, kind="frame") for sid, source, _ in FRAMES]
    with probe_page(velkor, artifacts, steps) as (s, _, outcomes):
        for sid, _, parent_shell in FRAMES:
            expected = dict(FRAME_SEES, parentShell=parent_shell)
            check(outcomes[sid] == expected, f"{sid} sees {outcomes[sid]}, expected {expected}")
            check(not ncbi_requests(s, sid), f"{sid}: the stand-in saw {ncbi_requests(s, sid)}")


def data_page_calls(velkor, artifacts):
    # The site opens a data: page as a new window. Only web addresses that the navigation
    # filter allows load for a new window, so the shell drops it: the page never runs, and
    # its calls never reach the relay.
    # The second click, on a link to a page of the site, is the marker: the shell takes new-window
    # requests in order, so once that page is shown the data: page has had its turn. Had the
    # data: page replaced the probe page, the second click would find no link.
    page = f'<!DOCTYPE html><meta charset="utf-8"><script>var probeId = "data-page";</script>{PROBE_SCRIPT}'
    steps = [{"id": "data-link", "kind": "link", "url": "data:text/html;charset=utf-8," + urllib.parse.quote(page),
              "then": "/second.html?after=data-link"}]
    with probe_page(velkor, artifacts, steps) as (s, main, _):
        s.click(main["id"], 400, 300)
        s.click(main["id"], 400, 300)
        s.wait_beacon("/second.html?after=data-link")
        shown = s.requests(lambda r: r["path"] == "/api/result" and json.loads(r["body"])["id"] == "data-page")
        check(not shown, f"the data: page ran: {shown}")
        check(not ncbi_requests(s, "data-page"), f"the stand-in saw {ncbi_requests(s, 'data-page')}")
        check(not s.recorded_urls(), f"handed to the system: {s.recorded_urls()}")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        desktop_marker, ncbi_fetch, ncbi_fetch_refused, ncbi_fetch_at_once, refused_calls, frame_calls,
        data_page_calls)}))
