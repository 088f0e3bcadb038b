"""The desktops a case can run on, each started inside the run's namespaces and gone with it.

  bare       Xvfb alone: no window manager, no compositing (what the suite always ran)
  wm         Xvfb and openbox: windows get frames, the manager places and stacks them
  composite  Xvfb, openbox and xcompmgr: the screen composites, _NET_WM_WINDOW_OPACITY counts
  wayland    a headless sway, the program on GTK's Wayland backend; screens through grim,
             windows from sway's tree

Every world paints the screen's background BACKDROP, a colour no window of the program shows,
so that a point where the screen shows it has nothing of the program on it.

In each world the same questions have answers (Session.watch_sight): which windows are in sight,
where, in what stacking order, and what colour the screen shows at points inside each, over
time. On X a helper polls (xhelper sight, every few ms); on Wayland the harness polls sway's tree
and grim's captures, which wait for sway's next frame: one sample every ~30 ms on an idle
machine, 100-250 ms while the program starts on a busy one (WaylandWorld.sample).
"""
import json
import os
import socket
import struct
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from .namespace import HarnessError
from .namespace import run as _run

WORLDS = ("bare", "wm", "composite", "wayland")
# A colour of no page, card or toolkit of the program's: the screen where no window is.
BACKDROP = (200, 0, 200)
# What runs sway: it refuses root, and root may still connect to its socket.
SWAY_UID = 65534  # nobody
# A frame at 60 Hz, the rate the checks count in.
FRAME_MS = 1000 / 60


def backdrop_hex():
    return "".join(f"{c:02x}" for c in BACKDROP)


class XWorld:
    """Xvfb, with openbox (wm) and xcompmgr (composite) on it for those worlds."""

    def __init__(self, name):
        self.name = name
        self.manager = name in ("wm", "composite")
        self.compositing = name == "composite"

    def start(self, s):
        """After Xvfb is up (Session._start_display): the background, then the managers."""
        _run(s.xhelper, "backdrop", backdrop_hex(), env=s.env())
        if self.manager:
            # openbox with its defaults, reading the run's own home for any configuration.
            s._spawn(["openbox", "--sm-disable"], "openbox.log", env=s.env())
            self._wait(s, "wm", "openbox", "openbox.log")
        if self.compositing:
            # xcompmgr draws the root's picture under the windows and honours each frame's opacity.
            s._spawn(["xcompmgr", "-n"], "xcompmgr.log", env=s.env())
            self._wait(s, "cm", "xcompmgr", "xcompmgr.log")

    @staticmethod
    def _wait(s, what, name, log):
        try:
            _run(s.xhelper, "world", what, "30000", env=s.env(), timeout=60)
        except HarnessError as e:
            raise HarnessError(f"{name} did not take the screen: {e}{s._log_tail(log)}") from None

    def visible(self, w):
        """A mapped window on the screen; with a compositor, one that is not fully transparent."""
        return on_screen(w) and not (self.compositing and w.get("opacity", -1) == 0)


class WaylandWorld:
    """A headless sway run by SWAY_UID in a folder of its own, as its runtime folder needs."""

    name = "wayland"
    manager = True
    compositing = True

    def start(self, s, screen):
        # The run's temporary folder is root's alone; sway's folder must be its own.
        self.folder = Path(tempfile.mkdtemp(prefix="velkor-e2e-sway-"))
        runtime = self.folder / "runtime"
        runtime.mkdir(mode=0o700)
        config = self.folder / "config"
        # No bar, no wallpaper: one output of the harness's screen size on the backdrop's colour.
        config.write_text(
            "xwayland disable\n"
            f"output HEADLESS-1 mode {screen[0]}x{screen[1]} position 0 0 bg #{backdrop_hex()} solid_color\n"
            "focus_follows_mouse no\n")
        for path in (self.folder, runtime, config):
            os.chown(path, SWAY_UID, SWAY_UID)
        self.folder.chmod(0o755)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.folder),
               "XDG_RUNTIME_DIR": str(runtime), "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
               "WLR_LIBINPUT_NO_DEVICES": "1", "LANG": "C.UTF-8"}
        sway = s._spawn(["setpriv", f"--reuid={SWAY_UID}", f"--regid={SWAY_UID}", "--clear-groups",
                         "sway", "--config", str(config)], "sway.log", env=env)

        def up():
            self.socket = next(iter(runtime.glob("wayland-*[0-9]")), None)
            self.ipc = next(iter(runtime.glob("sway-ipc.*.sock")), None)
            return sway.poll() is not None or bool(self.socket and self.ipc)
        s._poll(up, 30, "sway to start")
        if sway.poll() is not None:
            raise HarnessError(f"sway ended with exit status {sway.returncode}{s._log_tail('sway.log')}")
        # Ready once it answers and its output has the size asked for.
        s._poll(lambda: self._output_ready(screen), 30, "sway's output")

    def _output_ready(self, screen):
        try:
            outputs = self.message(GET_OUTPUTS)
        except OSError:
            return False
        return any(o.get("active") and (o["rect"]["width"], o["rect"]["height"]) == tuple(screen) for o in outputs)

    def env(self):
        # An absolute WAYLAND_DISPLAY: the program keeps a runtime folder of its own.
        return {"WAYLAND_DISPLAY": str(self.socket), "GDK_BACKEND": "wayland"}

    # ---- sway's IPC: "i3-ipc", the payload's length and the message type, then the payload ----

    def _connect(self):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.settimeout(30)
        sock.connect(str(self.ipc))
        return sock

    @staticmethod
    def _send(sock, kind, payload=b""):
        sock.sendall(IPC_MAGIC + struct.pack("=II", len(payload), kind) + payload)

    @staticmethod
    def _receive(sock):
        head = _read_exactly(sock, len(IPC_MAGIC) + 8)
        length, kind = struct.unpack("=II", head[len(IPC_MAGIC):])
        return kind, json.loads(_read_exactly(sock, length))

    def message(self, kind, payload=""):
        with self._connect() as sock:
            self._send(sock, kind, payload.encode())
            return self._receive(sock)[1]

    def command(self, text):
        answers = self.message(RUN_COMMAND, text)
        failed = [a for a in answers if not a.get("success")]
        if failed:
            raise HarnessError(f"swaymsg {text!r}: {failed}")

    def subscribe(self, events, handle, stop):
        """Calls handle(kind, event) for each event until stop is set or sway goes."""
        sock = self._connect()
        sock.settimeout(None)
        self._send(sock, SUBSCRIBE, json.dumps(events).encode())
        if not self._receive(sock)[1].get("success"):
            raise HarnessError(f"sway refused the subscription to {events}")

        def loop():
            try:
                while not stop.is_set():
                    handle(*self._receive(sock))
            except (OSError, ValueError):
                pass
            finally:
                sock.close()
        threading.Thread(target=loop, daemon=True).start()

    # ---- windows --------------------------------------------------------------------------

    def windows(self):
        """The program windows sway shows, bottom to top: the tiled ones, then the floating ones in
        their order; in the same form as xhelper sight's windows."""
        tree = self.message(GET_TREE)
        tiled, floating = [], []

        def walk(node, into):
            for child in node.get("nodes", []):
                walk(child, into)
            for child in node.get("floating_nodes", []):
                walk(child, floating)
            if node.get("pid") and node.get("type") in ("con", "floating_con") and not node.get("nodes"):
                into.append(window_of(node))
        walk(tree, tiled)
        return tiled + floating

    def capture(self, geometry=None):
        """The screen (or a rectangle of it) as a PPM image's width, height and pixel bytes."""
        cmd = ["grim", "-t", "ppm"]
        if geometry:
            cmd += ["-g", f"{geometry['x']},{geometry['y']} {geometry['w']}x{geometry['h']}"]
        data = _run(*cmd, "-", env=self.tool_env(), text=False, timeout=30).stdout
        return parse_ppm(data)

    def screenshot(self, target, geometry=None):
        cmd = ["grim"]
        if geometry:
            cmd += ["-g", f"{geometry['x']},{geometry['y']} {geometry['w']}x{geometry['h']}"]
        _run(*cmd, str(target), env=self.tool_env(), timeout=30)

    def tool_env(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "WAYLAND_DISPLAY": str(self.socket),
                "XDG_RUNTIME_DIR": str(self.socket.parent)}

    def visible(self, w):
        return on_screen(w)

    def sample(self, specs):
        """One sample of sight: the windows, the screen's colours at their points, the windows again;
        None when the windows changed meanwhile. A capture waits for sway's next frame (its
        headless output draws at 60 Hz): one of the whole screen takes 80-130 ms, one of a small
        rectangle about 30 ms, so each window's points are captured in a rectangle of their own,
        all at once: about 30 ms a sample on an idle machine (100-250 ms while the program
        starts on a busy one)."""
        before = self.windows()
        boxes = []
        for w in before:
            points = [(x, y) for x, y in points_for(specs, w) + ([tuple(w["decor_point"])] if w["decor_point"] else [])
                      if 0 <= x < SCREEN_SIZE[0][0] and 0 <= y < SCREEN_SIZE[0][1]]
            if points:
                x0, y0 = min(x for x, _ in points), min(y for _, y in points)
                box = {"x": x0, "y": y0, "w": max(x for x, _ in points) - x0 + 1, "h": max(y for _, y in points) - y0 + 1}
                boxes.append((w, box, self.start_capture(box)))
        for w, box, capture in boxes:
            width, height, pixels = parse_ppm(finish(capture))

            def at(x, y):
                inside = box["x"] <= x < box["x"] + width and box["y"] <= y < box["y"] + height
                return pixel_at(width, height, pixels, x - box["x"], y - box["y"]) if inside else [0, 0, 0]
            w["colours"] = [at(x, y) for x, y in points_for(specs, w)]
            if w["decor_point"]:
                w["decor"] = at(*w["decor_point"])
        after = self.windows()
        for w in before:
            w.setdefault("colours", [])
        return before if [strip(w) for w in before] == after else None

    def start_capture(self, box):
        return subprocess.Popen(["grim", "-t", "ppm", "-g", f"{box['x']},{box['y']} {box['w']}x{box['h']}", "-"],
                                env=self.tool_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def strip(w):
    return {k: v for k, v in w.items() if k not in ("colours", "decor")}


def finish(capture, timeout=30):
    try:
        out, err = capture.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        capture.kill()
        capture.communicate()
        raise HarnessError(f"grim did not end within {timeout} s") from None
    if capture.returncode != 0:
        raise HarnessError(f"grim failed with exit status {capture.returncode}: {err.decode(errors='replace')}")
    return out


def window_of(node):
    """A view in sway's tree as xhelper sight gives a window: its own area, and its frame with the
    title bar that sway draws above it (deco_rect), whose middle is the point "decor"."""
    rect, inner = node["rect"], node.get("window_rect") or {"x": 0, "y": 0, "width": 0, "height": 0}
    title = (node.get("deco_rect") or {}).get("height", 0)
    return {"id": node["id"], "frame": node["id"], "pid": node["pid"],
            "x": rect["x"] + inner["x"], "y": rect["y"] + inner["y"], "w": inner["width"], "h": inner["height"],
            "fx": rect["x"], "fy": rect["y"] - title, "fw": rect["width"], "fh": rect["height"] + title,
            "decor_point": [rect["x"] + rect["width"] // 2, rect["y"] - title // 2] if title else None,
            "opacity": node.get("opacity", 1), "title": node.get("name"), "visible": node.get("visible", True),
            "focused": node.get("focused", False)}


def on_screen(w, screen=None):
    width, height = screen or SCREEN_SIZE[0]
    return (w.get("visible", True) and w["fw"] > 0 and w["fh"] > 0 and w["fx"] + w["fw"] > 0 and w["fy"] + w["fh"] > 0
            and w["fx"] < width and w["fy"] < height)


SCREEN_SIZE = [(1600, 1000)]  # the session's, set when it starts


def spec_for(specs, w):
    """The first spec that fits window w, as (content points, other points); specs as for
    Session.watch_sight."""
    for (sw, sh), content, *other in specs:
        if (sw is None or sw == w["w"]) and (sh is None or sh == w["h"]):
            return list(content), list(other[0] if other else [])
    return [], []


def points_for(specs, w):
    """The screen points of window w's spec: its content points, then its other points."""
    content, other = spec_for(specs, w)
    return [(w["x"] + int(fx * w["w"] + dx), w["y"] + int(fy * w["h"] + dy)) for fx, dx, fy, dy in content + other]


def spec_argument(spec):
    """A spec ((w, h), content points, other points) as xhelper sight takes it: all its points."""
    (w, h), content, *other = spec
    size = f"{'*' if w is None else w}x{'*' if h is None else h}"
    return size + ":" + ";".join(",".join(f"{v:g}" for v in p) for p in [*content, *(other[0] if other else [])])


def parse_ppm(data):
    # P6\n<w> <h>\n<max>\n<bytes>
    parts = data.split(b"\n", 3)
    width, height = (int(v) for v in parts[1].split())
    return width, height, parts[3]


def pixel_at(width, height, pixels, x, y):
    if not (0 <= x < width and 0 <= y < height):
        return [0, 0, 0]
    i = (y * width + x) * 3
    return list(pixels[i:i + 3])


def _read_exactly(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise OSError("sway closed its IPC socket")
        data += chunk
    return data


IPC_MAGIC = b"i3-ipc"
RUN_COMMAND, SUBSCRIBE, GET_OUTPUTS, GET_TREE = 0, 2, 3, 4


def sampler_thread(world, specs, span_ms, emit):
    """Polls world.sample for span_ms, emitting a sample dict {"t", "prev", "windows"} on change,
    as xhelper sight does on X."""
    stop = threading.Event()

    def loop():
        start = time.monotonic() * 1000
        last, prev = None, start
        while not stop.is_set() and time.monotonic() * 1000 - start < span_ms:
            t = time.monotonic() * 1000
            try:
                windows = world.sample(specs)
            except (HarnessError, OSError, ValueError):
                windows = None
            if windows is not None and windows != last:
                # The capture's frame lies between t and end.
                emit({"t": t, "prev": prev, "end": time.monotonic() * 1000, "windows": windows})
                last = windows
            if windows is not None:
                prev = t
        emit(None)
    thread = threading.Thread(target=loop, daemon=True)
    thread.start()
    return thread, stop


def wayland_events(world, emit, stop):
    """sway's window events as the X watcher's lines: "map" when a window is shown, "unmap" when
    it goes, with the program window's area, pid and title."""
    def handle(kind, event):
        change = event.get("change")
        node = event.get("container") or {}
        if change not in ("new", "close") or not node.get("pid"):
            return
        t = time.monotonic() * 1000
        if change == "new":
            # The event comes before sway has placed the window: its place from the tree.
            node = next((w for w in world.windows() if w["id"] == node["id"]), None) or window_of(node)
        w = node if "fw" in node else window_of(node)
        line = {"ev": "map" if change == "new" else "unmap", "t": t, "id": w["id"], "frame": w["id"],
                "pid": w["pid"], "title": w["title"] or "", "x": w["x"], "y": w["y"], "w": w["w"], "h": w["h"],
                "override_redirect": False}
        emit(line)
    world.subscribe(["window"], handle, stop)
