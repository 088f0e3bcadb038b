"""Local stand-ins for the hosts the program talks to, over HTTPS on 443 (and HTTP on 80).

One process serves every host: the TLS certificate is chosen by SNI, the answer by the
Host header. Static files come from site/<host>/; a route table answers the rest, and
tests add routes with --extension FILE (a Python file defining `extend(routes)`).
Every request is appended to a JSON-lines log, so tests can see what was asked of whom.

Run as: https_stub.py --certs DIR --site DIR --log FILE [--extension FILE]... --ready FILE
       [--page-delay-file FILE]

--page-delay-file plays a distant or slow site: the service's pages ("/" and *.html) are answered
as many milliseconds late as FILE says when they are asked for (none while it is missing), so a
run can change it between launches; their other files and the beacon come at once.
"""
import argparse
import http.server
import json
import mimetypes
import os
import ssl
import sys
import threading
import time
import urllib.parse
from pathlib import Path

# Run as a script: the harness package, and with it the hosts' names, is found from the folder above.
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness.hosts import (BARE_DOMAIN, HOSTS, MAIN_SITE_HOST, NCBI_HOST, RUN_TMP_VARIABLE, SERVICE_HOST,  # noqa: E402
                           SILENT_FOLDER)


class Reply:
    """stream: (length, pieces) sends the pieces one by one, each flushed, in place of body."""

    def __init__(self, status=200, body=b"", content_type="text/plain; charset=utf-8", headers=None, stream=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.headers = {"Content-Type": content_type, **(headers or {})}
        self.stream = stream


def eutils_default(request):
    """Enough of E-utilities for the program to get a well-formed answer; tests override it."""
    name = request.path.rsplit("/", 1)[-1]
    if name == "einfo.fcgi":
        return Reply(body=json.dumps({"einforesult": {"dblist": ["gene", "pubmed"]}}),
                     content_type="application/json")
    if name == "esearch.fcgi":
        return Reply(body=json.dumps({"esearchresult": {"count": "1", "idlist": ["7157"]}}),
                     content_type="application/json")
    if name == "esummary.fcgi":
        return Reply(body=json.dumps({"result": {"uids": ["7157"], "7157": {"name": "TP53"}}}),
                     content_type="application/json")
    return Reply(status=400, body="unknown E-utility\n")


def beacon(request):
    """Pages report their load here (site/*/beacon.js); the request log is what tests read."""
    return Reply(status=204)


def default_routes():
    """(host, path) -> handler(request) returning a Reply, or None for the static files.

    A path ending in "/" matches everything under it; any other path matches only itself.
    """
    return {
        (SERVICE_HOST, "/beacon"): beacon,
        (MAIN_SITE_HOST, "/beacon"): beacon,
        (BARE_DOMAIN, "/beacon"): beacon,
        (NCBI_HOST, "/entrez/eutils/"): eutils_default,
    }


class Request:
    def __init__(self, host, method, path, query, headers, body):
        self.host, self.method, self.path, self.query = host, method, path, query
        self.headers, self.body = headers, body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "velkor-e2e-stub"

    def log_message(self, fmt, *args):  # the JSON log replaces the default stderr chatter
        pass

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").split(":")[0].lower()
        url = urllib.parse.urlsplit(self.path)
        request = Request(host, self.command, url.path, url.query, dict(self.headers.items()), body)
        self.server.stub.log(request, self.server.scheme)
        if self.server.stub.silent(host):
            self.close_connection = True  # the connection closes without an answer
            return
        reply = self.server.stub.answer(request)
        self.send_response(reply.status)
        for k, v in reply.headers.items():
            self.send_header(k, v)
        # Reloads must reach the server so that tests can count them.
        self.send_header("Cache-Control", "no-store")
        length, pieces = reply.stream or (len(reply.body), [reply.body])
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if self.command != "HEAD":
            for piece in pieces:
                self.wfile.write(piece)
                self.wfile.flush()

    do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = _serve


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, stub, scheme, tls=None):
        self.stub, self.scheme, self.tls = stub, scheme, tls
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        if self.tls:
            # The handshake runs on the request's own thread, so a stuck client blocks nobody.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):  # clients that drop TLS are expected
        pass


class Stub:
    def __init__(self, site_dir, log_path, routes):
        self.site_dir = Path(site_dir)
        self.log_file = open(log_path, "a", buffering=1, encoding="utf-8")
        self.lock = threading.Lock()
        self.routes = routes
        self.page_delay_file = None

    def log(self, r, scheme):
        entry = {"t": time.monotonic() * 1000, "scheme": scheme, "host": r.host, "method": r.method,
                 "path": r.path, "query": r.query, "headers": r.headers,
                 "body": r.body.decode("utf-8", "replace")}
        with self.lock:
            self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def silent(self, host):
        """A host whose connections close without an answer, as a site that has gone down
        behind its proxy: the session names it in the run's temporary folder (set_answering)."""
        run_tmp = os.environ.get(RUN_TMP_VARIABLE)
        return bool(run_tmp) and (Path(run_tmp) / SILENT_FOLDER / host).exists()

    def page_delay(self, r):
        """Seconds that the answer to `r` waits: a page of the service while a delay is set."""
        if not self.page_delay_file or r.host != SERVICE_HOST or not (r.path == "/" or r.path.endswith(".html")):
            return 0
        try:
            return float(Path(self.page_delay_file).read_text() or 0) / 1000
        except FileNotFoundError:
            return 0

    def answer(self, r):
        time.sleep(self.page_delay(r))
        # The longest match wins, so an extension can override part of a default route.
        for (host, path), handler in sorted(self.routes.items(), key=lambda kv: -len(kv[0][1])):
            if host == r.host and (r.path == path or path.endswith("/") and r.path.startswith(path)):
                reply = handler(r)
                if reply is not None:
                    return reply
        return self.static(r)

    def static(self, r):
        root = (self.site_dir / r.host).resolve()
        target = (root / urllib.parse.unquote(r.path).lstrip("/")).resolve()
        if target.is_dir():
            target = target / "index.html"
        if root not in target.parents or not target.is_file():
            return Reply(status=404, body="not found\n")
        ctype = mimetypes.guess_type(target.name)[0] or "application/octet-stream"
        if ctype.startswith("text/") or ctype == "application/javascript":
            ctype += "; charset=utf-8"
        return Reply(body=target.read_bytes(), content_type=ctype)


def tls_context(certs):
    """A context per host, picked by SNI; the service's certificate when the client names none."""
    contexts = {}
    for host in HOSTS:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(Path(certs) / f"{host}.pem", Path(certs) / f"{host}.key")
        contexts[host] = ctx

    def pick(sslsock, name, _ctx):
        if name in contexts:
            sslsock.context = contexts[name]

    default = contexts[SERVICE_HOST]
    default.sni_callback = pick
    return default


def load_extension(path, routes):
    namespace = {"Reply": Reply, "__file__": path}
    exec(compile(Path(path).read_text(), path, "exec"), namespace)
    namespace["extend"](routes)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--certs", required=True)
    p.add_argument("--site", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--ready", required=True, help="file written once every port listens")
    p.add_argument("--extension", action="append", default=[])
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--page-delay-file", help="holds the milliseconds the service's pages are answered late")
    args = p.parse_args()

    routes = default_routes()
    for ext in args.extension:
        load_extension(ext, routes)
    stub = Stub(args.site, args.log, routes)
    stub.page_delay_file = args.page_delay_file
    servers = [Server((args.address, 443), stub, "https", tls_context(args.certs)),
               Server((args.address, 80), stub, "http")]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    Path(args.ready).write_text(str(os.getpid()))
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
