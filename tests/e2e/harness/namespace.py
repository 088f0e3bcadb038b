"""The private world of an end-to-end run: its own mount, network and PID namespaces, with
loopback up, and a test CA whose certificates the local stand-ins serve."""
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

INSIDE_MARK = "VELKOR_E2E_INSIDE"


class HarnessError(AssertionError):
    pass


def enter_namespace():
    """Re-exec this script in its own namespaces; returns only inside them."""
    if os.environ.get(INSIDE_MARK) == "1":
        return
    if not shutil.which("unshare"):
        sys.exit("e2e: unshare (util-linux) is missing")
    cmd = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        cmd.append("--map-root-user")  # an unprivileged user gets the same through a user namespace
    env = dict(os.environ, **{INSIDE_MARK: "1"})
    os.execvpe(cmd[0], cmd + [sys.executable, *sys.argv], env)


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def setup_namespace_root():
    """The namespace's network. A second loopback address is what lets GLib resolve names."""
    if os.environ.get(INSIDE_MARK) != "1":
        raise HarnessError("Session must run inside enter_namespace()")
    run("ip", "link", "set", "lo", "up")
    run("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")
    # PID 1 of the namespace ignores SIGTERM unless it has a handler; make it end the run.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def make_certificates(directory, hosts):
    """A test CA and one certificate per built-in host, signed by it."""
    d = Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-days", "2", "-subj", "/CN=Velkor e2e test CA",
        "-keyout", str(d / "ca.key"), "-out", str(d / "ca.pem"),
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    for host in hosts:
        ext = d / f"{host}.ext"
        ext.write_text(f"subjectAltName=DNS:{host}\nbasicConstraints=critical,CA:FALSE\n"
                       "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
        run("openssl", "req", "-new", *ec, "-subj", f"/CN={host}",
            "-keyout", str(d / f"{host}.key"), "-out", str(d / f"{host}.csr"))
        run("openssl", "x509", "-req", "-in", str(d / f"{host}.csr"), "-days", "2",
            "-CA", str(d / "ca.pem"), "-CAkey", str(d / "ca.key"), "-CAcreateserial",
            "-extfile", str(ext), "-out", str(d / f"{host}.pem"))
    return d / "ca.pem"


def bind(source, target):
    run("mount", "--bind", str(source), str(target))
