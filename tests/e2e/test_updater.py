#!/usr/bin/python3
"""The update checks of the real program against a stand-in service that publishes a version
each case chooses (updater_stub.py): the forced update at start, also while the main window
waits for its page's paint, and the manual check from the menu with its dialogs."""
import json
import os
import runpy
import subprocess
import time
from pathlib import Path

from harness import cases, session
from harness.cases import DIALOG, check, start_to_main
from harness.sight import near
from harness.session import SERVICE_HOST, SYSTEM_PYTHON, now_ms

HERE = Path(__file__).resolve().parent
STUB_FILE = HERE / "updater_stub.py"
STUB = runpy.run_path(str(STUB_FILE))
PROBE = HERE / "update_probe.py"
# The build's version, handed over by CMake, and a newer one derived from it.
RUNNING = os.environ["VELKOR_TEST_VERSION"]
NEWER = os.environ["VELKOR_TEST_NEWER_VERSION"]
USER_AGENT = "VELKOR-Desktop/" + RUNNING
UPDATE_TITLE = "Velkor · 发现新版本"
CHECK_TITLE = "检查更新"


class UpdaterSession(session.Session):
    """A session whose stand-in service publishes `version` ("fail": answers 503). `gated`: the
    stand-in answers only once open_gate() is called."""

    def __init__(self, velkor, artifacts, version, gated=False, **options):
        super().__init__(velkor, artifacts, atspi=True, extensions=[STUB_FILE], **options)
        self.initial_version = version
        self.gated = gated

    def start(self):
        # The stand-in reads these files at every request. The run's /tmp is its own, so the files
        # live with the artifacts, which start() empties first.
        self.published = Path(self.artifacts) / "published-version"
        self.gate = Path(self.artifacts) / "info-gate"
        os.environ[STUB["PUBLISHED_VARIABLE"]] = str(self.published)
        if self.gated:
            os.environ[STUB["GATE_VARIABLE"]] = str(self.gate)
        super().start()
        self.publish(self.initial_version)

    def open_gate(self):
        self.gate.touch()

    def publish(self, version):
        self.published.write_text(version)

    def probe(self, app, *args, until=lambda answer: True, wait=20):
        """update_probe.py's answer, asked again until it is there and `until` holds it true."""
        answer = []

        def ask():
            r = subprocess.run([SYSTEM_PYTHON, str(PROBE), "--pid", str(app.pid), *args], env=self.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
            answer[:] = [json.loads(r.stdout)] if r.returncode == 0 else []
            return answer and until(answer[0])

        try:
            self._poll(ask, wait, f"update_probe {' '.join(args)}", interval=0.3)
        except session.HarnessError:
            pass
        return answer[0] if answer else None

    def info_requests(self):
        return self.requests(lambda r: r["host"] == SERVICE_HOST and r["path"] == "/api/desktop/info")


def check_info_requests(s, count):
    seen = s.info_requests()
    check(len(seen) == count, f"{len(seen)} requests of the update information, expected {count}")
    for r in seen:
        check(r["scheme"] == "https" and r["method"] == "GET", f"request {r}")
        check(r["headers"].get("User-Agent") == USER_AGENT, f"user agent {r['headers'].get('User-Agent')!r}")
        check(r["headers"].get("Cache-Control") == "no-store", f"cache control {r['headers'].get('Cache-Control')!r}")


def wait_update_window(s, app, since=0):
    window = s.wait_map(app, lambda e: e.get("title") == UPDATE_TITLE, timeout=60, what="the update window",
                        since=since)
    # The application menu bar sits above the page, which has the window's inner size.
    geometry = s.geometry(window["id"])
    check(geometry["w"] == 540 and geometry["h"] > 580, f"update window geometry {geometry}")
    page = s.probe(app, "page-size", UPDATE_TITLE)
    check(page == [540, 580], f"update page size {page}")
    if not s.wayland:  # xdg-shell's size limits are not in sway's tree
        hints = subprocess.run(["xprop", "-id", str(window["id"]), "WM_NORMAL_HINTS"], env=s.env(),
                               stdout=subprocess.PIPE, text=True, timeout=30).stdout
        size = f"{geometry['w']} by {geometry['h']}"
        check(f"minimum size: {size}" in hints and f"maximum size: {size}" in hints, f"resizable: {hints}")
    return window


def check_update_page(s, app):
    """The page got "upd:init": its handler fills the versions and then the notes, which are
    trimmed by the program. WebKitGTK's accessibility tree leaves the two version labels out
    (inline items of a flex row), so the notes stand for them here; the page's own tests
    check the versions, and the screenshot shows them."""
    expected = ["V", "发现新版本", "Velkor 桌面端 · 更新后自动重启", "████████████████████\n  修复若干问题\n  下载更稳定",
                "检测到新版本，建议更新后继续使用。"]
    texts = s.probe(app, "page-texts", UPDATE_TITLE, until=lambda texts: texts == expected)
    check(texts == expected, f"the update page shows {texts}, expected {expected}")


def press_ok(s, app, dialog, mark):
    s.atspi("press", "OK", program=app)
    s.wait_unmapped(dialog["id"], since=mark)


def manual_check(s, app):
    """Chooses 帮助 → 检查更新; gives the index of the window events before it."""
    mark = s.event_count()
    s.atspi("choose", f"帮助/{CHECK_TITLE}", program=app, wait=20)
    return mark


def expect_dialog(s, app, mark, text):
    dialog = s.wait_map(app, lambda e: e.get("type") == DIALOG, what="the dialog", since=mark)
    check(dialog["title"] == CHECK_TITLE, f"dialog title {dialog['title']!r}")
    shown = s.atspi("dialogs", program=app, wait=15)
    check(len(shown) == 1 and text in shown[0]["texts"], f"dialog: {shown}")
    return dialog


# Two points on the notes' first line, a row of full blocks (updater_stub.NOTES), in the update
# page's 540 x 580, which fills the window below its menu bar: from the window's bottom edge.
BLOCK_POINTS = [(0, 100, 1, 180 - 580), (0, 200, 1, 180 - 580)]
NOTES_COLOUR = (75, 90, 109)  # ui/update.html: .notes { color: #4b5a6d }
UPDATE_PAGE = ("the update window", "its page's data", lambda colour: near(colour, NOTES_COLOUR, 20))
UPDATE_SPEC = ((540, None), BLOCK_POINTS, [cases.MENU_BAR_POINT])
# How long the screen is watched once the update window is in sight and the splash gone.
WATCH_AFTER_S = 1.0


def forced_update(velkor, artifacts):
    with UpdaterSession(velkor, artifacts, NEWER) as s:
        # The update window follows the splash: it is never seen empty or with its placeholders.
        watch = s.watch_sight(cases.startup_specs(more=[UPDATE_SPEC]))
        app = s.launch()
        splash = s.wait_map(app, timeout=60, what="the splash window")
        window = wait_update_window(s, app)
        s.wait_unmapped(splash["id"], what="the splash to close")
        time.sleep(WATCH_AFTER_S)
        cases.check_startup(watch(), app, splash, window, UPDATE_PAGE)
        check(s.stack() == [window["id"]], f"windows shown: {s.stack()}, expected only the update window")
        others = [e for e in s.maps(app) if e["id"] not in (splash["id"], window["id"])]
        check(not others, f"other windows appeared: {others}")
        s.wait_painted(window["id"])
        s.screenshot("update-window")
        menus = [m["name"] for m in s.atspi("menubar", program=app, wait=15)]
        check(menus == ["导航", "视图", "帮助"], f"the update window's menus: {menus}")
        check_update_page(s, app)
        check_info_requests(s, 1)


# A window asked to show waits this long at most for its page to come in.
PAGE_WAIT_LIMIT_MS = 10000


def forced_update_while_main_waits(velkor, artifacts):
    # A second launch asks for the main window while its site is still far away: with nothing of
    # its page to show yet, it waits (10 s at most) and the splash stays. The forced update that
    # comes meanwhile takes the window down with its wait, and the program goes on with the
    # update window past the moment that limit would have come.
    with UpdaterSession(velkor, artifacts, NEWER, gated=True, page_delay_ms=60000) as s:
        app = s.launch()
        s.wait_map(app, timeout=60, what="the splash window")
        second = s.launch(name="second")
        check(second.wait(15) == 0, "the second launch failed")
        asked = now_ms()
        mark = s.event_count()
        s.open_gate()
        try:
            window = wait_update_window(s, app, since=mark)
        except session.HarnessError as e:
            check(app.running(), ended(s, app))
            raise AssertionError(str(e)) from None
        time.sleep(max(0, asked + PAGE_WAIT_LIMIT_MS + 1000 - now_ms()) / 1000)
        check(app.running(), ended(s, app))
        check(s.stack() == [window["id"]], f"windows shown: {s.stack()}, expected only the update window")


def ended(s, app):
    """What a program that ended said: from a sanitizer's report on, when there is one."""
    if app.running():
        return ""
    said = (s.artifacts / f"{app.name}.log").read_text(errors="replace")
    return f"the program ended with code {app.wait(15)}:\n{said[max(said.find('==ERROR'), 0):][:4000]}"


def up_to_date(velkor, artifacts):
    with UpdaterSession(velkor, artifacts, RUNNING) as s:
        app = s.launch()
        start_to_main(s, app)
        mark = manual_check(s, app)
        dialog = expect_dialog(s, app, mark, f"当前已是最新版本（v{RUNNING}）")
        s.screenshot("up-to-date-dialog")
        press_ok(s, app, dialog, mark)
        check(app.running(), "the program ended")
        check_info_requests(s, 2)


def service_failing(velkor, artifacts):
    with UpdaterSession(velkor, artifacts, "fail") as s:
        app = s.launch()
        _, main = start_to_main(s, app)
        s._poll(lambda: s.info_requests(), 30, "the start-up check's request")
        mark = manual_check(s, app)
        dialog = expect_dialog(s, app, mark, "检查更新失败，请检查网络后稍后再试")
        press_ok(s, app, dialog, mark)
        # The manual check's dialog comes after the start-up check was answered: only it showed.
        dialogs = [e for e in s.maps(app) if e.get("type") == DIALOG]
        check(len(dialogs) == 1, f"dialogs shown: {dialogs}; the start-up check shows none")
        check(s.is_mapped(main["id"]), "the main window is gone")
        check_info_requests(s, 2)


def manual_finds_update(velkor, artifacts):
    with UpdaterSession(velkor, artifacts, RUNNING) as s:
        app = s.launch()
        _, main = start_to_main(s, app)
        s.publish(NEWER)
        mark = manual_check(s, app)
        window = wait_update_window(s, app, since=mark)
        s.wait_unmapped(main["id"], what="the main window to hide", since=mark)
        check(s.stack() == [window["id"]], f"windows shown: {s.stack()}, expected only the update window")
        check_update_page(s, app)
        check_info_requests(s, 2)


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (forced_update, forced_update_while_main_waits, up_to_date,
                                                        service_failing, manual_finds_update)}))
