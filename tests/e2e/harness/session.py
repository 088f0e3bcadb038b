"""The end-to-end harness: a private world in which the real program runs against local stand-ins.

enter_namespace() (namespace.py) re-runs the calling script inside fresh mount, network and
PID namespaces, so that nothing reaches beyond loopback, the hosts file and CA bundle are
changed for this run only, and every process left behind dies with the script. Session then
sets up, inside it: a /tmp of its own, a test CA and a certificate per built-in host, the
hosts file and CA bundle mounts, the HTTPS stand-ins, a display (one of the worlds of
worlds.py, or the user's X display), a private D-Bus session bus, a recorder as the system's
http/https handler, and a fresh home for the program.

Window events come with monotonic timestamps from `xhelper watch` (see xhelper.c) on X, from
sway's window events on Wayland; under a window manager they name the program's window inside
its frame, with the place and size of its own area. watch_sight() samples what the screen shows.
"""
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

# enter_namespace, HarnessError and INSIDE_MARK are used through this module by the cases
# and the benchmarks.
from .namespace import INSIDE_MARK, HarnessError, bind, enter_namespace, make_certificates  # noqa: F401
from .namespace import run as _run
from .namespace import setup_namespace_root
from . import sight, worlds
from .worlds import WORLDS  # noqa: F401
# The hosts' names are the cases' too, through this module.
from .hosts import BARE_DOMAIN, HOSTS, MAIN_SITE_HOST, NCBI_HOST, RUN_TMP_VARIABLE, SERVICE_HOST, SILENT_FOLDER  # noqa: F401

HERE = Path(__file__).resolve().parent
E2E_DIR = HERE.parent
SITE_DIR = E2E_DIR / "site"
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's python3-pyatspi lives here, not in other pythons

APP_ID = "example.tamsel.gene"
SCREEN = (1600, 1000)
# WebKit's two ways of drawing: "composited" is its default, what users run; "plain" turns
# compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1), the lighter way most cases run in.
WEBKIT_MODES = ("plain", "composited")
# The mode of sessions that name none; a case run with --webkit-mode sets it (harness/cases.py).
default_webkit_mode = "plain"
# The world (worlds.py) of sessions that name none; a case run with --world sets it.
default_world = "bare"

# Centres of the test page's tiles in page coordinates (site/gene.tamsel.example/index.html).
# Tiles are 300 x 180, so a click stays inside its tile whatever height the menu bar has.
TILES = {
    "other-host": (160, 90), "same-host": (475, 90), "blank-other-host": (790, 90),
    "blank-same-host": (1105, 90), "bare-domain": (160, 290), "field": (475, 290),
    "home": (160, 90),  # on second.html
}

class Program:
    """One run of the program under test."""

    def __init__(self, popen, started, name):
        self.popen, self.started, self.name = popen, started, name

    @property
    def pid(self):
        return self.popen.pid

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{self.name} still running after {timeout} s") from None

    def running(self):
        return self.popen.poll() is None

    def kill(self):
        if self.running():
            self.popen.kill()
            self.popen.wait()


class Session:
    def __init__(self, velkor, artifacts, atspi=False, extensions=(), display=None, keep=(), runtime_dir=True,
                 webkit_mode=None, page_delay_ms=0, program_env=None, world=None):
        self.velkor = str(Path(velkor).resolve())
        self.artifacts = Path(artifacts).resolve()
        # Paths besides these that the run must reach though they lie under /tmp, which the
        # namespace replaces by its own.
        self.keep = [str(Path(k).resolve()) for k in keep]
        self.atspi_enabled = atspi
        self.extensions = [str(Path(e).resolve()) for e in extensions]
        self.user_display = display  # None: a private Xvfb
        self.with_runtime_dir = runtime_dir  # False: the program runs without $XDG_RUNTIME_DIR
        self.program_env = dict(program_env or {})  # more of the program's environment
        self.webkit_mode = webkit_mode or default_webkit_mode
        if self.webkit_mode not in WEBKIT_MODES:
            raise HarnessError(f"unknown WebKit mode {self.webkit_mode!r}")
        self.page_delay_ms = page_delay_ms  # the stand-in answers the service's pages this late
        self.world_name = world or default_world
        if self.world_name not in WORLDS:
            raise HarnessError(f"unknown world {self.world_name!r}")
        if display and self.world_name != "bare":
            raise HarnessError("the user's display is a world of its own")
        self.wayland = self.world_name == "wayland"
        self.world = worlds.WaylandWorld() if self.wayland else worlds.XWorld(self.world_name)
        self.display = None
        self.stop_threads = threading.Event()
        self.children = []
        self.programs = []
        self.events = []
        self.events_cv = threading.Condition()

    # ---- set-up and tear-down ---------------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None and kind is not SystemExit:
            self.screenshot("at-failure")
        self.close()
        return False

    def start(self):
        # Artifacts of the previous run go; a folder the harness did not make is left alone.
        if (self.artifacts / ".velkor-e2e").exists():
            shutil.rmtree(self.artifacts)
        elif self.artifacts.exists() and any(self.artifacts.iterdir()):
            raise HarnessError(f"{self.artifacts} exists and is not an artifacts folder")
        self.artifacts.mkdir(parents=True, exist_ok=True)
        (self.artifacts / ".velkor-e2e").touch()
        keep = [self.velkor, HERE, self.artifacts, *self.extensions, *self.keep]
        if self.user_display:
            keep += ["/tmp/.X11-unix", os.environ.get("XAUTHORITY", "/")]
        setup_namespace_root(keep)
        # In the namespace's own /tmp: whatever way the run ends, its files go with it.
        self.tmp = Path(tempfile.mkdtemp(prefix="velkor-e2e-"))
        self.home = self.tmp / "home"
        self.config_home = self.home / ".config"
        self.data_home = self.home / ".local/share"
        self.cache_home = self.home / ".cache"
        self.runtime_dir = self.tmp / "runtime"
        for d in (self.home, self.config_home, self.data_home, self.cache_home):
            d.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700)

        ca = make_certificates(self.tmp / "certs", HOSTS)
        self.hosts_file = self.tmp / "hosts"
        self.unreachable = set()
        self._write_hosts()
        bind(self.hosts_file, "/etc/hosts")
        system_bundle = Path("/etc/ssl/certs/ca-certificates.crt")
        bundle = self.tmp / "ca-certificates.crt"
        bundle.write_text((system_bundle.read_text() if system_bundle.is_file() else "") + Path(ca).read_text())
        bind(bundle, system_bundle)
        self.ca = ca

        self._start_servers()
        self._build_xhelper()
        self._start_display()
        self._start_bus()
        self._install_url_recorder()
        self._start_watcher()

    def close(self):
        self.stop_threads.set()
        for p in self.programs:
            p.kill()
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    child.kill()
        self._save_logs()
        if getattr(self, "events_log", None):
            with self.events_cv:
                self.events_log.close()
        if getattr(self, "tmp", None):
            shutil.rmtree(self.tmp, ignore_errors=True)

    def _spawn(self, cmd, log_name=None, **kw):
        out = open(self.artifacts / log_name, "wb") if log_name else subprocess.DEVNULL
        kw.setdefault("stdout", out)
        kw.setdefault("stderr", out if log_name else subprocess.DEVNULL)
        child = subprocess.Popen(cmd, **kw)
        self.children.append(child)
        return child

    def _start_servers(self):
        self.request_log = self.tmp / "requests.jsonl"
        ready = self.tmp / "servers.ready"
        cmd = [sys.executable, str(HERE / "https_stub.py"), "--certs", str(self.tmp / "certs"),
               "--site", str(SITE_DIR), "--log", str(self.request_log), "--ready", str(ready)]
        for e in self.extensions:
            cmd += ["--extension", e]
        self.page_delay_file = self.tmp / "page-delay-ms"
        self.set_page_delay(self.page_delay_ms)
        cmd += ["--page-delay-file", str(self.page_delay_file)]
        child = self._spawn(cmd, "servers.log", env=dict(os.environ, **{RUN_TMP_VARIABLE: str(self.tmp)}))
        try:
            self._poll(lambda: ready.exists() or child.poll() is not None, 30, "the stub servers to listen")
        except HarnessError as e:
            raise HarnessError(f"{e}{self._log_tail('servers.log')}") from None
        if child.poll() is not None:
            raise HarnessError(f"the stub servers ended with exit status {child.returncode}"
                               f"{self._log_tail('servers.log')}")

    def set_page_delay(self, ms):
        """From the next request on, the stand-in answers the service's pages `ms` late."""
        self.page_delay_ms = ms
        self.page_delay_file.write_text(str(ms))

    def _write_hosts(self):
        # Rewritten in place: the mount over /etc/hosts shows this file, not its name.
        self.hosts_file.write_text("127.0.0.1 localhost\n::1 localhost\n" + "".join(
            f"127.0.0.1 {h}\n" for h in HOSTS if h not in self.unreachable))

    def set_reachable(self, host, reachable=True):
        """Maps a stand-in's host name, or leaves it out so that the name does not resolve."""
        (self.unreachable.discard if reachable else self.unreachable.add)(host)
        self._write_hosts()

    def set_answering(self, host, answering=True):
        """Lets a stand-in's host answer, or has it close every connection without an answer
        once it has read the request (the request is still logged)."""
        marker = self.tmp / SILENT_FOLDER / host
        if answering:
            marker.unlink(missing_ok=True)
        else:
            marker.parent.mkdir(exist_ok=True)
            marker.touch()

    def _log_tail(self, name):
        path = self.artifacts / name
        text = path.read_text(errors="replace").strip() if path.exists() else ""
        return f"\n--- {name}:\n{text[-4000:]}" if text else ""

    def _read_line(self, child, stream, timeout, what, log_name=None):
        """One line that a starting child writes to `stream`, within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([stream], [], [], left)[0]:
                raise HarnessError(f"timed out after {timeout} s waiting for {what}"
                                   f"{self._log_tail(log_name) if log_name else ''}")
            chunk = os.read(stream.fileno(), 1)
            if not chunk:
                raise HarnessError(f"{what}: the process ended (exit status {child.poll()})"
                                   f"{self._log_tail(log_name) if log_name else ''}")
            line += chunk
        return line.decode().strip()

    def _build_xhelper(self):
        self.xhelper = str(self.tmp / "xhelper")
        _run("cc", "-O1", "-o", self.xhelper, str(HERE / "xhelper.c"), "-lX11")

    def _start_display(self):
        if self.user_display:
            self.display = self.user_display
            return
        worlds.SCREEN_SIZE[0] = SCREEN
        if self.wayland:
            self.world.start(self, SCREEN)
            return
        r, w = os.pipe()
        xvfb = self._spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                            "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(w,))
        os.close(w)
        with os.fdopen(r, "rb", buffering=0) as pipe:
            self.display = ":" + self._read_line(xvfb, pipe, 30, "Xvfb to start", "xvfb.log")
        self.world.start(self)

    def _start_bus(self):
        # A bus of our own keeps GLib from autolaunching one bound to the X display. What it
        # starts (the accessibility bus) inherits its environment, so it gets the program's:
        # with the caller's HOME, parallel runs would share ~/.cache/at-spi.
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                           f"--address=unix:path={self.tmp}/bus"], "dbus.log", env=self.env(),
                          stdout=subprocess.PIPE)
        self.bus_address = self._read_line(bus, bus.stdout, 30, "dbus-daemon to start", "dbus.log")

    def _install_url_recorder(self):
        """The system's http/https handler becomes a script that appends each URL to a file."""
        self.recorded = self.tmp / "recorded-urls.txt"
        script = self.tmp / "record-url"
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.recorded}'\n")
        script.chmod(0o755)
        apps = self.data_home / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "velkor-url-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
            f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        (self.config_home / "mimeapps.list").write_text(
            "[Default Applications]\n"
            "x-scheme-handler/http=velkor-url-recorder.desktop\n"
            "x-scheme-handler/https=velkor-url-recorder.desktop\n")

    def _start_watcher(self):
        if self.wayland:
            self.events_log = open(self.artifacts / "windows.jsonl", "w", encoding="utf-8")
            worlds.wayland_events(self.world, self._add_event, self.stop_threads)
            self._add_event({"ev": "ready", "t": now_ms()})
            return
        self.watcher = self._spawn([self.xhelper, "watch"], "watcher.log", env=self.env(),
                                   stdout=subprocess.PIPE)
        threading.Thread(target=self._read_events, daemon=True).start()
        ready = lambda: any(e["ev"] == "ready" for e in self.events)  # noqa: E731
        self._poll(lambda: ready() or self.watcher.poll() is not None, 30, "the window watcher")
        if not ready():
            raise HarnessError(f"the window watcher ended with exit status {self.watcher.poll()} "
                               f"on display {self.display}{self._log_tail('watcher.log')}")

    def _read_events(self):
        with open(self.artifacts / "windows.jsonl", "w", encoding="utf-8") as log:
            for line in self.watcher.stdout:
                text = line.decode("utf-8", "replace")
                log.write(text)
                log.flush()
                event = json.loads(text)
                with self.events_cv:
                    self.events.append(event)
                    self.events_cv.notify_all()
                self._capture(event)

    def _add_event(self, event):
        with self.events_cv:
            if not self.events_log.closed:
                self.events_log.write(json.dumps(event, ensure_ascii=False) + "\n")
                self.events_log.flush()
            self.events.append(event)
            self.events_cv.notify_all()
        self._capture(event)

    def _capture(self, event):
        """While the screen is watched, a picture of it just after each window came into sight or
        went, and one 200 ms later, named after the event's index: what it showed then, for a
        person to look at. Taken on a thread of its own, tens of ms after the event."""
        if not getattr(self, "capturing", False) or event["ev"] not in ("map", "unmap"):
            return
        name = f"{len(self.events):03d}-{event['ev']}-{event['id']}"

        def capture():
            self._quick_screenshot(name)
            # sway tells of a window before it first draws it; a second picture shows what followed.
            time.sleep(0.2)
            self._quick_screenshot(name + "-later")
        threading.Thread(target=capture, daemon=True).start()

    def _quick_screenshot(self, name):
        """A picture taken while the screen is watched. On X the helper reads the screen once
        without grabbing the server (import grabs it, and every other client, sight's sampling
        among them, stalls meanwhile); the picture becomes a PNG afterwards, off the display."""
        folder = self.artifacts / "captures"
        if self.wayland:
            self.screenshot(name, folder)
            return
        folder.mkdir(parents=True, exist_ok=True)
        raw, target = folder / f"{name}.ppm", folder / f"{name}.png"
        try:
            _run(self.xhelper, "shot", str(raw), env=self.env(), timeout=30)
            _run("convert", str(raw), str(target), timeout=60)
        except HarnessError as e:
            print(f"e2e: screenshot {name} failed: {e}", file=sys.stderr)
        raw.unlink(missing_ok=True)

    def _save_logs(self):
        for name in ("requests.jsonl", "recorded-urls.txt"):
            src = getattr(self, "tmp", Path("/nonexistent")) / name
            if src.exists():
                shutil.copy(src, self.artifacts / name)

    # ---- the program ------------------------------------------------------------------------

    def env(self, atspi=None):
        """The program's environment: built from scratch so that nothing of the caller's leaks in.
        Without TMPDIR, the shared temporary folder is /tmp, the run's own."""
        atspi = self.atspi_enabled if atspi is None else atspi
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "LANG": "C.UTF-8",
        }
        if self.wayland:
            env.update(self.world.env())
        else:
            env.update(DISPLAY=self.display, GDK_BACKEND="x11")
        if self.webkit_mode == "plain":
            env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        if self.with_runtime_dir:
            env["XDG_RUNTIME_DIR"] = str(self.runtime_dir)
        if getattr(self, "bus_address", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if not atspi:
            env["NO_AT_BRIDGE"] = "1"
        if "XAUTHORITY" in os.environ:
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        env.update(self.program_env)
        return env

    @property
    def update_folder(self):
        """Where the program downloads the installer: its folder in the user's cache."""
        return self.cache_home / APP_ID / "velkor-update"

    @property
    def settings_path(self):
        return self.config_home / APP_ID / "settings.json"

    def write_settings(self, content):
        """content: a dict (written as JSON) or raw bytes/str, for the malformed cases."""
        self.settings_path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, dict):
            content = json.dumps(content)
        if isinstance(content, str):
            content = content.encode()
        self.settings_path.write_bytes(content)

    def launch(self, *args, name=None):
        name = name or f"velkor-{len(self.programs) + 1}"
        out = open(self.artifacts / f"{name}.log", "wb")
        started = time.monotonic() * 1000
        popen = subprocess.Popen([self.velkor, *args], env=self.env(), stdout=out, stderr=out,
                                 cwd=str(self.home))
        program = Program(popen, started, name)
        self.programs.append(program)
        return program

    # ---- windows ----------------------------------------------------------------------------

    def wait_event(self, pred, timeout, what, since=0):
        """The first event at index >= since that satisfies pred; raises after timeout seconds."""
        deadline = time.monotonic() + timeout
        with self.events_cv:
            while True:
                for e in self.events[since:]:
                    if pred(e):
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    raise HarnessError(f"timed out after {timeout} s waiting for {what}")
                self.events_cv.wait(left)

    def event_count(self):
        with self.events_cv:
            return len(self.events)

    def maps(self, program=None, since=0):
        """Map events of ordinary top-level windows (not menus or tooltips), in order."""
        with self.events_cv:
            return [e for e in self.events[since:] if e["ev"] == "map" and not e.get("override_redirect")
                    and (program is None or e.get("pid") == program.pid)]

    def wait_map(self, program, pred=lambda e: True, timeout=30, what="a window", since=0):
        return self.wait_event(lambda e: e["ev"] == "map" and not e.get("override_redirect")
                               and e.get("pid") == program.pid and pred(e), timeout, what, since)

    def wait_unmapped(self, window_id, timeout=15, what=None, since=0):
        return self.wait_event(lambda e: e["ev"] in ("unmap", "destroy") and e["id"] == window_id,
                               timeout, what or f"window {window_id} to go", since)

    def is_mapped(self, window_id):
        return window_id in self.stack()

    def stack(self):
        """Mapped top-level windows in sight, bottom to top (under a window manager, the
        program's windows inside the frames)."""
        if self.wayland:
            return [w["id"] for w in self.world.windows() if worlds.on_screen(w)]
        out = _run(self.xhelper, "stack", env=self.env()).stdout
        return [int(line) for line in out.split()]

    def geometry(self, window_id):
        """The window's own area on the screen (inside the frame a window manager gives it)."""
        if self.wayland:
            w = self._sway_window(window_id)
            return {k: w[k] for k in ("x", "y", "w", "h")}
        out = _run("xwininfo", "-id", str(window_id), env=self.env()).stdout
        fields = dict(line.strip().split(": ", 1) for line in out.splitlines() if ": " in line)
        return {"x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
                "w": int(fields["Width"]), "h": int(fields["Height"])}

    def _sway_window(self, window_id):
        found = [w for w in self.world.windows() if w["id"] == window_id]
        if not found:
            raise HarnessError(f"sway shows no window {window_id}")
        return found[0]

    def _x_only(self, what):
        if self.wayland:
            raise HarnessError(f"{what} is not done in the Wayland world")

    def undecorated(self, window_id):
        self._x_only("reading a window's decorations")
        out = _run("xprop", "-id", str(window_id), "_MOTIF_WM_HINTS", env=self.env()).stdout
        if "=" not in out:
            return False
        values = [int(v, 0) for v in out.split("=", 1)[1].split(",")]
        return bool(values[0] & 2) and values[2] == 0

    def focused_window(self):
        if self.wayland:
            return next((w["id"] for w in self.world.windows() if w["focused"]), None)
        return int(_run("xdotool", "getwindowfocus", env=self.env()).stdout.strip())

    def close_window(self, window_id):
        """Close the way a window manager does: WM_DELETE_WINDOW, which the program may refuse."""
        if self.wayland:
            self.world.command(f"[con_id={window_id}] kill")  # xdg_toplevel's close, as the title bar's
            return
        _run(self.xhelper, "close", str(window_id), env=self.env())

    def cover(self):
        """A plain window over the whole screen with the focus; returns its id."""
        self._x_only("a cover window")
        child = self._spawn([self.xhelper, "cover"], env=self.env(), stdout=subprocess.PIPE)
        return int(self._read_line(child, child.stdout, 30, "the cover window"))

    def key(self, window_id, *keys):
        self._x_only("typing")
        _run("xdotool", "windowfocus", "--sync", str(window_id), env=self.env())
        _run("xdotool", "key", "--delay", "50", *keys, env=self.env())

    def click(self, window_id, x, y):
        """Click at window-relative coordinates. `mousemove --sync` waits for the pointer to leave
        where it is, 15 s in vain when it is already at the spot: there the click needs no move."""
        self._x_only("clicking")
        where = self.geometry(window_id)
        if self.pointer() != (where["x"] + x, where["y"] + y):
            _run("xdotool", "mousemove", "--window", str(window_id), "--sync", str(x), str(y), env=self.env())
        _run("xdotool", "click", "1", env=self.env())

    def pointer(self):
        """The pointer's position on the screen."""
        out = _run("xdotool", "getmouselocation", "--shell", env=self.env()).stdout
        fields = dict(line.split("=", 1) for line in out.split())
        return int(fields["X"]), int(fields["Y"])

    def click_tile(self, window_id, tile):
        self.click(window_id, *TILES[tile])

    def wait_painted(self, window_id, timeout=5, min_colors=8):
        """Waits until a window shows more than a flat fill (a web view paints after mapping).
        For screenshots worth looking at; returns False instead of failing."""
        deadline = time.monotonic() + timeout
        failure = None
        while True:
            # `import -window ID` waits for ever on a window that goes while it reads (the
            # splash at the hand-over), so each try gets what is left of the wait.
            left = deadline - time.monotonic()
            if left <= 0:
                break
            try:
                if self.wayland:
                    shot = self._wayland_png(self.geometry(window_id))
                else:
                    shot = _run("import", "-window", str(window_id), "png:-", env=self.env(), text=False,
                                timeout=max(left, 1))
                colors = _run("identify", "-format", "%k", "-", input=getattr(shot, "stdout", shot), env=self.env(),
                              text=False, timeout=max(deadline - time.monotonic(), 1)).stdout
                if colors.strip().isdigit() and int(colors) >= min_colors:
                    return True
                failure = None
            except HarnessError as e:
                failure = e
            time.sleep(0.1)
        if failure:
            print(f"e2e: window {window_id} not painted within {timeout} s: {failure}", file=sys.stderr)
        return False

    def _wayland_png(self, geometry):
        target = self.tmp / "capture.png"
        self.world.screenshot(target, geometry)
        return target.read_bytes()

    def watch_sight(self, specs, span_ms=60000):
        """Starts watching what the screen shows, before the program shows anything: every change
        of the mapped windows (place, size, stacking, opacity) and of the screen's colours at the
        points of `specs` inside them, for span_ms at most. specs: [((w, h), [(fx, dx, fy, dy), ...]),
        ...], the first whose size fits a window (None: any) gives its points, each at
        fx * width + dx, fy * height + dy from the top-left corner of the window's own area.
        Returns a function that ends the watch and gives a sight.Sight of the samples (each {"t",
        "prev", "end", "windows"}, the windows bottom to top with "colours" at their points;
        xhelper.c's sight), also written to sight.jsonl in the artifacts."""
        samples = []
        done = threading.Event()
        self.capturing = True
        if self.wayland:
            def emit(sample):
                if sample is None:
                    done.set()
                else:
                    samples.append(sample)
            _, stop = worlds.sampler_thread(self.world, specs, span_ms, emit)
            end = stop.set
        else:
            child = self._spawn([self.xhelper, "sight", str(span_ms), *map(worlds.spec_argument, specs)],
                                env=self.env(), stdout=subprocess.PIPE)
            self._read_line(child, child.stdout, 30, "the sight watcher")

            def read():
                for line in child.stdout:
                    sample = json.loads(line)
                    sample["end"] = sample["t"]  # a tick's reads take about a millisecond
                    samples.append(sample)
                done.set()
            threading.Thread(target=read, daemon=True).start()
            end = child.terminate

        def result(timeout=60):
            stopped = now_ms()
            end()
            if not done.wait(timeout):
                raise HarnessError(f"the sight watcher still ran {timeout} s after it was stopped")
            with open(self.artifacts / "sight.jsonl", "w", encoding="utf-8") as log:
                for sample in samples:
                    log.write(json.dumps(sample) + "\n")
            self.capturing = False
            return sight.Sight(samples, self.world, specs, stopped)
        return result

    def pixel(self, window_id, x, y):
        """The colour (r, g, b), 0 to 255, that the screen shows at window-relative x, y."""
        g = self.geometry(window_id)
        if self.wayland:
            w, h, pixels = self.world.capture({"x": g["x"] + x, "y": g["y"] + y, "w": 1, "h": 1})
            return tuple(worlds.pixel_at(w, h, pixels, 0, 0))
        out = _run("import", "-window", "root", "-crop", f"1x1+{g['x'] + x}+{g['y'] + y}", "-depth", "8",
                   "txt:-", env=self.env(), timeout=30).stdout
        # "0,0: (18,68,60)  #12443C  srgb(18,68,60)"
        values = out.splitlines()[-1].split("(", 1)[1].split(")", 1)[0].split(",")
        return tuple(int(float(v)) for v in values[:3])

    def screenshot(self, name, directory=None, window=None):
        """The screen, or only the window `window` (an id) cut from it; None when none can be
        taken. Best effort: a failure is reported on standard error and does not fail the case."""
        if not getattr(self, "display", None) and not getattr(self.world, "socket", None):
            return None
        target = Path(directory or self.artifacts) / f"{name}.png"
        target.parent.mkdir(parents=True, exist_ok=True)
        try:
            if self.wayland:
                self.world.screenshot(target, self.geometry(window) if window is not None else None)
                return target if target.exists() else None
            crop = []
            if window is not None:
                g = self.geometry(window)
                crop = ["-crop", f"{g['w']}x{g['h']}+{g['x']}+{g['y']}", "+repage"]
            _run("import", "-window", "root", *crop, str(target), env=self.env(), timeout=30)
        except HarnessError as e:
            print(f"e2e: screenshot {name} failed: {e}", file=sys.stderr)
        return target if target.exists() else None

    # ---- servers and the URL recorder --------------------------------------------------------

    def requests(self, pred=lambda r: True):
        if not self.request_log.exists():
            return []
        with open(self.request_log, encoding="utf-8") as f:
            return [r for r in map(json.loads, f) if pred(r)]

    def wait_request(self, pred, timeout=30, what="a request", after=0):
        """A logged request matching pred, at or after monotonic ms `after`."""
        found = []
        self._poll(lambda: found.extend(self.requests(lambda r: r["t"] >= after and pred(r))) or found,
                   timeout, what)
        return found[0]

    def wait_beacon(self, page="/", timeout=30, after=0, host=SERVICE_HOST):
        """A test page's beacon (site/*/beacon.js): the document at `page` on `host` is ready."""
        def match(r):
            return (r["host"] == host and r["path"] == "/beacon"
                    and urllib.parse.parse_qs(r["query"]).get("page") == [page])
        return self.wait_request(match, timeout, f"the beacon of {host}{page}", after)

    def recorded_urls(self):
        return self.recorded.read_text().splitlines() if self.recorded.exists() else []

    def wait_recorded(self, url, timeout=15):
        self._poll(lambda: url in self.recorded_urls(), timeout,
                   f"{url} to reach the system's URL handler")

    # ---- AT-SPI -------------------------------------------------------------------------------

    def atspi(self, command, *args, program=None, wait=0):
        """atspi_probe.py COMMAND (see there) on the program's widgets, as parsed JSON.

        wait: seconds to keep asking until the answer is not empty."""
        if not self.atspi_enabled:
            raise HarnessError("the session was started without AT-SPI")
        cmd = [SYSTEM_PYTHON, str(HERE / "atspi_probe.py"), "--timeout", str(wait)]
        if program:
            cmd += ["--pid", str(program.pid)]
        return json.loads(_run(*cmd, command, *args, env=self.env(), timeout=wait + 60).stdout)

    # ---- helpers ------------------------------------------------------------------------------

    @staticmethod
    def _poll(cond, timeout, what, interval=0.05):
        deadline = time.monotonic() + timeout
        while not cond():
            if time.monotonic() > deadline:
                raise HarnessError(f"timed out after {timeout} s waiting for {what}")
            time.sleep(interval)


def now_ms():
    return time.monotonic() * 1000
