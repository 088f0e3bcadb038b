"""The private world of an end-to-end run: its own mount, network and PID namespaces, with
loopback up, a /tmp of its own, and a test CA whose certificates the local stand-ins serve."""
import ctypes
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

INSIDE_MARK = "VELKOR_E2E_INSIDE"
# Enough for any tool the harness runs (openssl, mount, cc, xdotool, ...) on a loaded machine;
# a tool that takes longer is stuck, and the run fails with what it said instead of hanging.
TOOL_TIMEOUT = 60


class HarnessError(AssertionError):
    pass


def enter_namespace(who="e2e: the end-to-end runs need", instead=None):
    """Runs this script again in its own namespaces and ends with its exit status; returns
    only inside them. Where the system refuses the namespaces, ends with one line: `who` and
    what it needs, why not, and, when given, what to do `instead`."""
    if os.environ.get(INSIDE_MARK) == "1":
        return
    if not shutil.which("unshare"):
        sys.exit("e2e: unshare (util-linux) is missing")
    cmd = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        cmd.append("--map-root-user")  # an unprivileged user gets the same through a user namespace
    refusal = namespace_refusal(cmd)
    if refusal:
        sys.exit(f"{who} private mount, network and PID namespaces, which this system refuses "
                 f"({refusal}){'; ' + instead if instead else ''}")
    env = dict(os.environ, **{INSIDE_MARK: "1"})
    libc = ctypes.CDLL(None, use_errno=True)
    # unshare dies with this process, and everything in the namespace with unshare
    # (--kill-child): a run killed from outside leaves no process behind.
    run = subprocess.Popen(cmd + [sys.executable, *sys.argv], env=env,
                           preexec_fn=lambda: libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL))

    def stop(*_):
        # unshare blocks SIGINT and SIGTERM while it waits, so the namespace's first process
        # is asked directly; it cleans up and ends, or is killed after a grace time.
        for pid in _children(run.pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        threading.Timer(STOP_GRACE, run.kill).start()

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, stop)
    code = run.wait()
    os._exit(code if code >= 0 else 128 - code)


PR_SET_PDEATHSIG = 1
STOP_GRACE = 10


def namespace_refusal(cmd):
    """What unshare says when it cannot make the namespaces (an unprivileged container: "unshare
    failed: Operation not permitted"; a chroot whose root is no mount point: "cannot change
    root filesystem propagation: Invalid argument"); None when it can. Asked with a command
    that does nothing, so that the run itself never starts half-way."""
    try:
        r = subprocess.run(cmd + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                           timeout=TOOL_TIMEOUT)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if r.returncode == 0:
        return None
    said = r.stderr.strip().splitlines()
    return said[-1] if said else f"unshare: exit status {r.returncode}"


def _children(pid):
    try:
        return [int(c) for c in Path(f"/proc/{pid}/task/{pid}/children").read_text().split()]
    except OSError:
        return []


def _said(stdout, stderr):
    """What a tool wrote, for an error message."""
    parts = []
    for name, text in (("stderr", stderr), ("stdout", stdout)):
        if isinstance(text, bytes):
            text = text.decode("utf-8", "replace")
        if text and text.strip():
            parts.append(f"\n--- its {name}:\n{text.strip()[-4000:]}")
    return "".join(parts)


def run(*cmd, timeout=TOOL_TIMEOUT, **kw):
    """Runs a tool to its end. A failure, a hang past `timeout` seconds or a missing tool
    raises HarnessError with the command and what it wrote."""
    text = kw.pop("text", True)
    shown = shlex.join(str(c) for c in cmd)
    try:
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=text,
                           timeout=timeout, **kw)
    except subprocess.TimeoutExpired as e:
        raise HarnessError(f"`{shown}` did not end within {timeout} s{_said(e.stdout, e.stderr)}") from None
    except OSError as e:
        raise HarnessError(f"`{shown}` could not start: {e}") from None
    if r.returncode != 0:
        raise HarnessError(f"`{shown}` failed with exit status {r.returncode}{_said(r.stdout, r.stderr)}")
    return r


def setup_namespace_root(keep=()):
    """The namespace's network and its own /tmp. A second loopback address is what lets
    GLib resolve names."""
    if os.environ.get(INSIDE_MARK) != "1":
        raise HarnessError("Session must run inside enter_namespace()")
    run("ip", "link", "set", "lo", "up")
    run("ip", "addr", "add", "127.0.0.2/8", "dev", "lo")
    private_tmp(keep)
    # PID 1 of the namespace ignores SIGTERM unless it has a handler; make it end the run.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def private_tmp(keep):
    """A tmpfs over /tmp, seen only by this namespace: whatever way the run ends, even
    killed, what it wrote there (its temporary folder, the X server's lock and socket, the
    tools' scratch files) goes with the namespace. The top-level entries of the machine's
    /tmp that hold a path in `keep` (a checkout under /tmp, the user's X socket) stay where
    they are."""
    host = Path("/tmp").resolve()
    tops = set()
    for path in keep:
        p = Path(path).resolve()
        if host in p.parents:
            tops.add(p.relative_to(host).parts[0])
    # The new /tmp is put together aside, with the kept entries bound into it, and then moved
    # over /tmp: once it is there, the machine's entries are out of reach.
    machine_tmp = os.open(host, os.O_RDONLY | os.O_DIRECTORY)
    stage = Path(tempfile.mkdtemp(prefix=".velkor-e2e-", dir=host))
    try:
        run("mount", "-t", "tmpfs", "-o", "mode=1777", "tmpfs", str(stage))
        for top in sorted(tops):
            source, target = host / top, stage / top
            if source.is_dir():
                target.mkdir()
            else:
                target.touch()
            bind(source, target)
        run("mount", "--move", str(stage), str(host))
    finally:
        # The stand-in folder stays on the machine's /tmp, now empty and under the new one.
        try:
            os.rmdir(stage.name, dir_fd=machine_tmp)
        except OSError:
            pass
        os.close(machine_tmp)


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
    """Mounts `source` over `target`, making an empty `target` first when the machine has
    none (a minimal root may lack /etc/hosts or the CA bundle)."""
    target = Path(target)
    if not target.exists() and not target.is_symlink():
        try:
            target.parent.mkdir(parents=True, exist_ok=True)
            target.touch()
        except OSError as e:
            raise HarnessError(f"{target} is missing and cannot be made to mount over: {e}") from None
    run("mount", "--bind", str(source), str(target))
