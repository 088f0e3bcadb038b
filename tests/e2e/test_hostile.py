#!/usr/bin/python3
"""Hostile pages against the real program: frames that ask for new windows with other schemes,
the page API on a cleartext page and on another port, a call nested 150 000 levels deep, a
page that replaces history.back and history.forward, and 300 relay calls that never end.

The service's "/" sends the main window to the page a case names (hostile_stub.py); the pages
live in site/*/hostile/ and report to /hostile/result."""
import contextlib
import http.server
import json
import os
import runpy
import ssl
import threading
from pathlib import Path

from harness import cases, session
from harness.cases import check, start_to_main
from harness.session import MAIN_SITE_HOST, NCBI_HOST, SERVICE_HOST, SITE_DIR, now_ms

STUB_FILE = Path(__file__).resolve().parent / "hostile_stub.py"
STUB = runpy.run_path(str(STUB_FILE))


@contextlib.contextmanager
def hostile_page(velkor, artifacts, start, before_launch=lambda s: contextlib.nullcontext()):
    """Starts the program with the main window sent on to `start`; gives the session, the program
    and the main window's map event. `before_launch(session)` gives a context to run the program in."""
    os.environ[STUB["START_VARIABLE"]] = start  # the stand-in, started next, reads it
    with session.Session(velkor, artifacts, extensions=[STUB_FILE]) as s, before_launch(s):
        app = s.launch()
        _, main = start_to_main(s, app)
        yield s, app, main


def results(s, sid):
    return [json.loads(r["body"]) for r in s.requests(
        lambda r: r["host"] == SERVICE_HOST and r["path"] == "/hostile/result" and json.loads(r["body"])["id"] == sid)]


def wait_results(s, sid, count):
    s._poll(lambda: len(results(s, sid)) >= count, 30, f"{count} outcomes of {sid}")
    return results(s, sid)


def hijacks(s):
    return s.requests(lambda r: r["path"] == "/hostile/hijacked"
                      or (r["path"] == "/hostile/result" and json.loads(r["body"])["id"] == "hijacked"))


# The frame links of site/gene.tamsel.example/hostile/index.html, left to right, 300 px wide.
FRAME_LINKS = ["javascript", "data", "file", "local"]


def new_window_schemes(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/") as (s, app, main):
        for kind in FRAME_LINKS:
            s.wait_beacon(f"/hostile/frame.html?kind={kind}", host=MAIN_SITE_HOST)
        for i, kind in enumerate(FRAME_LINKS):
            s.click(main["id"], 150 + 320 * i, 150)
        # The marker: the page's own new-window link, taken after the frames' requests, shows its
        # page in the main window. Had one of them replaced the frames page, it would not be there.
        s.click(main["id"], 150, 370)
        s.wait_beacon("/second.html?after=frames")
        docs = {r["query"] for r in s.requests(lambda r: r["path"] == "/hostile/beat")}
        check(len(docs) == 1, f"the main window's document changed: {docs}")
        check(not hijacks(s), f"a frame's new-window address ran in the program: {hijacks(s)}")
        check(not s.recorded_urls(), f"handed to the system: {s.recorded_urls()}")
        check(app.running(), "the program ended")


def page_api_https_only(velkor, artifacts):
    # A cleartext page and a page on another port of the service's host get no page API; the
    # same page over https on the default port does.
    last = f"https://{SERVICE_HOST}/hostile/bridge.html"
    other_port = f"https://{SERVICE_HOST}:8443/hostile/bridge.html?next={last}"
    start = f"http://{SERVICE_HOST}/hostile/bridge.html?next={other_port}"
    with hostile_page(velkor, artifacts, start, lambda s: other_port_server(s, 8443)) as (s, app, _):
        seen = {r["page"]: r["outcome"] for r in wait_results(s, "bridge", 3)}
        refused = {"ok": False, "reason": "Command ncbi_fetch not allowed from this page"}
        expected = {start: refused, other_port: refused, last: {"ok": True}}
        check(seen == expected, f"outcomes {seen}, expected {expected}")
        sent = [r["query"] for r in s.requests(lambda r: r["host"] == NCBI_HOST)]
        check(sent == ["term=https%3A"], f"the relay sent {sent}")


@contextlib.contextmanager
def other_port_server(s, port):
    """The service's pages over https on another port, with the service's certificate."""
    site = SITE_DIR / SERVICE_HOST

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = (site / self.path.split("?")[0].lstrip("/")).read_bytes()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    certs = s.tmp / "certs"
    tls.load_cert_chain(certs / f"{SERVICE_HOST}.pem", certs / f"{SERVICE_HOST}.key")
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield
    finally:
        server.shutdown()


def deep_invocation(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/deep.html") as (s, app, _):
        refused = {"ok": False, "reason": "invalid invocation: nested deeper than 64 levels"}
        for sid in ("deep", "deep-args"):
            outcome = wait_results(s, sid, 1)[0]["outcome"]
            check(outcome == refused, f"{sid}: {outcome}, expected {refused}")
        after = wait_results(s, "after", 1)[0]["outcome"]
        check(after == {"ok": True}, f"a call after them: {after}")
        check(app.running(), "the program ended")


def back_forward_not_page_script(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/history.html") as (s, app, main):
        first, second = "/hostile/history.html", "/hostile/history.html?step=2"
        s.wait_beacon(first)
        before = now_ms()
        s.click(main["id"], 150, 150)
        s.wait_beacon(second, after=before)
        # Each key's page shows (a page function run in its place would not navigate); the last
        # step is the marker that the keys before it are over, report and all.
        for keys, page in (("alt+Left", first), ("alt+Right", second), ("alt+Left", first)):
            before = now_ms()
            s.key(main["id"], keys)
            s.wait_beacon(page, after=before, timeout=15)
        check(not hijacks(s), f"the page's own history functions ran: {hijacks(s)}")


# The relay's workers in the program (see TaskPool); the calls beyond them wait their turn.
RELAY_WORKERS = 64


def many_calls_bounded_workers(velkor, artifacts):
    with hostile_page(velkor, artifacts, "/hostile/many.html") as (s, app, _):
        # The marker: the page reports after the answer to a call made after the 300, and the
        # shell takes calls in order, so by then each of the 300 has had its worker or its place
        # in the queue. A worker's thread starts while its call is taken, so the count of
        # threads shows at once any beyond the bound.
        sent = wait_results(s, "many", 1)[0]["outcome"]
        check(sent == "sent: Command after_the_calls not found", f"the page's report: {sent}")
        threads = int(next(line.split()[1] for line in Path(f"/proc/{app.pid}/status").read_text().splitlines()
                           if line.startswith("Threads:")))
        (s.artifacts / "threads.txt").write_text(f"{threads}\n")
        check(threads < RELAY_WORKERS + 40, f"the program holds {threads} threads")

        def hanging():
            return s.requests(lambda r: r["host"] == NCBI_HOST and r["path"] == "/entrez/eutils/hang.fcgi")
        s._poll(lambda: len(hanging()) >= RELAY_WORKERS, 30, f"{RELAY_WORKERS} calls at the stand-in")
        check(len(hanging()) == RELAY_WORKERS, f"{len(hanging())} calls at once, expected {RELAY_WORKERS}")
        check(app.running(), "the program ended")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        new_window_schemes, page_api_https_only, deep_invocation, back_forward_not_page_script,
        many_calls_bounded_workers)}))
