#!/usr/bin/python3
"""Menu bar, keys, navigation filter and the quit protocol of the real program."""
import urllib.parse
from pathlib import Path

from harness import cases, session
from harness.cases import DIALOG, check, start_to_main
from harness.session import BARE_DOMAIN, MAIN_SITE_HOST, SERVICE_HOST, now_ms

CONFIRM_TEXT = "确定要退出 Velkor 吗？"
ZOOM_STUB = Path(__file__).resolve().parent / "zoom_stub.py"


def keys_with_page_focus(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        app = s.launch()
        _, main = start_to_main(s, app)
        s.wait_beacon("/")
        s.click_tile(main["id"], "field")  # the page's text field takes the focus
        before = now_ms()
        s.key(main["id"], "F5")
        s.wait_beacon("/", after=before, timeout=15)
        s.write_settings({"skipCloseConfirm": True})
        s.key(main["id"], "ctrl+q")
        code = app.wait(15)
        check(code == 0, f"Ctrl+Q: exit code {code}")


# Clicks on the test page, in order, and where each must end: ("system", url) for the system's
# handler, ("loads", host, page) for the main window.
LINK_STEPS = [
    ("other-host", ("system", f"https://{MAIN_SITE_HOST}/")),
    ("blank-other-host", ("system", f"https://{MAIN_SITE_HOST}/blank.html")),
    ("same-host", ("loads", SERVICE_HOST, "/second.html")),
    ("home", ("loads", SERVICE_HOST, "/")),
    ("blank-same-host", ("loads", SERVICE_HOST, "/second.html?from=blank")),
    ("home", ("loads", SERVICE_HOST, "/")),
    ("bare-domain", ("loads", BARE_DOMAIN, "/")),
]


def links(velkor, artifacts):
    with session.Session(velkor, artifacts) as s:
        app = s.launch()
        _, main = start_to_main(s, app)
        s.wait_beacon("/")
        s.wait_beacon("/frame.html", host=MAIN_SITE_HOST)  # a frame from another host loads in place
        for tile, expected in LINK_STEPS:
            mark, before = s.event_count(), now_ms()
            s.click_tile(main["id"], tile)
            if expected[0] == "system":
                s.wait_recorded(expected[1])
            else:
                s.wait_beacon(expected[2], host=expected[1], after=before)
            check(not s.maps(since=mark), f"{tile}: a new window opened")
            check(app.running() and s.is_mapped(main["id"]), f"{tile}: the main window is gone")
        wanted = [e[1] for _, e in LINK_STEPS if e[0] == "system"]
        check(s.recorded_urls() == wanted, f"system handler got {s.recorded_urls()}, expected {wanted}")
        # Only the page's beacon counts: the shell judges a top-level address at its response
        # (WebKit marks no frame on a navigation action), so the request itself may go out.
        shown = s.requests(lambda r: r["host"] == MAIN_SITE_HOST and r["path"] == "/beacon"
                           and "frame.html" not in r["query"])
        check(not shown, f"a page meant for the system's handler showed in the program: {shown}")


def close_confirmation(velkor, artifacts):
    with session.Session(velkor, artifacts, atspi=True) as s:
        app = s.launch()
        _, main = start_to_main(s, app)
        for answer in ("取消", "退出"):
            mark = s.event_count()
            s.close_window(main["id"])
            dialog = s.wait_map(app, lambda e: e.get("type") == DIALOG, what="the dialog", since=mark)
            shown = s.atspi("dialogs", program=app, wait=15)
            check(len(shown) == 1, f"dialogs: {shown}")
            # GTK names a message dialog's accessible after its kind, so the title comes from X.
            check(dialog["title"] == "Velkor", f"dialog title {dialog['title']!r}")
            check(CONFIRM_TEXT in shown[0]["texts"]
                  and sorted(shown[0]["buttons"]) == sorted(["退出", "取消"]), f"dialog: {shown[0]}")
            s.screenshot(f"dialog-before-{answer}")
            s.atspi("press", answer, program=app)
            s.wait_unmapped(dialog["id"], since=mark)
            if answer == "取消":
                check(app.running() and s.is_mapped(main["id"]), "取消 did not keep the program")
        code = app.wait(15)
        check(code == 0, f"退出: exit code {code}")


def menu_bar(velkor, artifacts):
    with session.Session(velkor, artifacts, atspi=True) as s:
        app = s.launch()
        start_to_main(s, app)
        menus = [m["name"] for m in s.atspi("menubar", program=app, wait=15)]
        check(menus == ["导航", "视图", "帮助"], f"menus: {menus}")


def zoom_across_loads(velkor, artifacts):
    """A document that the main window loads after a zoom step starts at the stored factor:
    the page's first script, before anything has painted, already finds it."""
    with session.Session(velkor, artifacts, atspi=True, extensions=[ZOOM_STUB]) as s:
        app = s.launch()
        _, main = start_to_main(s, app)

        def zoom_seen(after):
            seen = s.wait_request(lambda r: r["host"] == SERVICE_HOST and r["path"] == "/zoom-seen",
                                  timeout=15, what="the page's first script", after=after)
            return urllib.parse.parse_qs(seen["query"]).get("zoom", [""])[0]

        check(zoom_seen(0) == "", "the first page did not start at 100 %")
        s.atspi("choose", "视图/放大", program=app, wait=15)
        # Reload, navigation from the menu, then reload after a reset.
        steps = [(("key", "F5"), "1.1"), (("menu", "导航/查基因"), "1.1"),
                 (("menu", "视图/重置缩放"), None), (("key", "F5"), "")]
        for (how, what), expected in steps:
            before = now_ms()
            if how == "key":
                s.key(main["id"], what)
            else:
                s.atspi("choose", what, program=app, wait=15)
            if expected is not None:
                seen = zoom_seen(before)
                check(seen == expected, f"after {what}: the page's first script saw zoom {seen!r}, "
                                        f"expected {expected!r}")


if __name__ == "__main__":
    raise SystemExit(cases.run({f.__name__: f for f in (
        keys_with_page_focus, links, close_confirmation, menu_bar, zoom_across_loads)}))
